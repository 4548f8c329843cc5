#pragma once
// Bounds how much record data members can make the owner hold: the bytes of the records the
// change endpoint accepted over the last 15 minutes, per account and for all accounts together.
// A member adds at most 64 MiB an hour and all members together 128 MiB, while real work (records
// of 1 to 2 KB, a CSV import of 5,000 rows at about 10 MB) never meets either figure.
#include <cstdint>
#include <map>
#include <string>

#include "team/http.hpp"
#include "team/rolling_window.hpp"

namespace talvek {

inline constexpr std::uint64_t kChangeWindowMs = 900'000;
inline constexpr std::uint64_t kAccountChangeBytes = 16ull << 20;
inline constexpr std::uint64_t kAllChangeBytes = 32ull << 20;
// Changes accepted within the same second share one entry: at most 900 entries per window.
inline constexpr std::uint64_t kChangeBudgetStepMs = 1'000;

// A stored record is the body's record plus a few server fields: any change the transport admits
// fits an empty window, so none waits for ever.
static_assert(kMutateBodyBytes + 4'096 <= kAccountChangeBytes);

// Changes one member's devices may make in a minute, deletions included. Each change, however
// small, costs the owner a journal line, a queued entry and an operation identifier: at most
// 4,500 of them in 15 minutes, a few MiB at the most, stay well inside the byte budget. Five a
// second is far above anyone's typing and lets a day of offline work through in a minute or two.
inline constexpr std::uint64_t kChangesPerMinute = 300;
inline constexpr std::uint64_t kChangeRateWindowMs = 60'000;
// Changes made within the same second share one entry: at most 60 per window.
inline constexpr std::uint64_t kChangeRateStepMs = 1'000;

// Answered with 503, which the member's device reads as "keep it queued and send it again".
inline constexpr const char* kChangeBudgetSpent =
    "Trop de données envoyées en peu de temps : la modification reste en attente et sera renvoyée automatiquement.";

inline constexpr const char* kChangeRateSpent =
    "Trop de modifications envoyées en peu de temps : la modification reste en attente et sera renvoyée automatiquement.";

struct ChangeBudget {
  RollingWindow all{kChangeWindowMs, kChangeBudgetStepMs};
  // Only accounts with bytes inside the window.
  std::map<std::string, RollingWindow> by_account;
  // Only accounts with changes inside the last minute.
  std::map<std::string, RollingWindow> changes_by_account;
};

// Whether `bytes` more from the account stay within both its budget and the ceiling for all.
bool change_fits_budget(ChangeBudget& budget, const std::string& account_id, std::uint64_t bytes, std::uint64_t now_ms);
void record_change_bytes(ChangeBudget& budget, const std::string& account_id, std::uint64_t bytes, std::uint64_t now_ms);

// Whether the account may make one more change within the minute.
bool change_rate_allows(ChangeBudget& budget, const std::string& account_id, std::uint64_t now_ms);
void record_change(ChangeBudget& budget, const std::string& account_id, std::uint64_t now_ms);

}  // namespace talvek
