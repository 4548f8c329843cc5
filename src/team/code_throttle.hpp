#pragma once
// Guards against guessing invitation codes. Over a code's 15 minutes, at most
// kJoinCodeCeiling wrong codes through joining and kDiscoveryCodeBudget through discovery are
// looked up, so a guesser tries at most 1,100 of the 10^6 six-digit codes: about one chance in
// 900 of hitting a given live code.
#include <cstdint>
#include <map>
#include <string>

#include "team/rolling_window.hpp"

namespace talvek {

inline constexpr std::uint64_t kCodeWindowMs = 900'000;
// Wrong join codes from one address before it is held back, and for how long.
inline constexpr std::size_t kJoinCodeFailuresPerAddress = 20;
inline constexpr std::uint64_t kJoinCodeHoldMs = 900'000;
// Wrong join codes from every address together, within the window.
inline constexpr std::size_t kJoinCodeCeiling = 1'000;
// Wrong codes in discovery datagrams, whose sender may be forged, within the window.
inline constexpr std::size_t kDiscoveryCodeBudget = 100;
// Addresses tracked at once: every one has a failure inside the window, so the ceiling keeps
// them fewer than this.
inline constexpr std::size_t kJoinCodeAddressesTracked = 1'024;

// Failures over a sliding window, whoever made them.
struct CodeThrottle {
  RollingWindow failures{kCodeWindowMs};
};

struct JoinCodeThrottle {
  struct Source {
    RollingWindow failures{kCodeWindowMs};
    std::uint64_t held_until_ms = 0;
  };
  CodeThrottle all;
  std::map<std::string, Source> by_address;
};

// Whether `budget` failures already lie inside the window; a failure outside it is forgotten.
bool code_budget_spent(CodeThrottle& throttle, std::size_t budget, std::uint64_t now_ms);
void record_code_failure(CodeThrottle& throttle, std::uint64_t now_ms);

// Whether a join from `address` may not look a code up now: the address is held back, or the
// ceiling for all addresses is reached.
bool join_codes_blocked(JoinCodeThrottle& throttle, const std::string& address, std::uint64_t now_ms);
void record_join_code_failure(JoinCodeThrottle& throttle, const std::string& address, std::uint64_t now_ms);

}  // namespace talvek
