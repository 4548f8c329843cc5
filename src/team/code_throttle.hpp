#pragma once
// Guards against guessing invitation codes. Every invitation code has a budget of its own: the
// wrong codes looked up while it is known here, by joining, by a login naming a code or by
// discovery, at most kJoinCodeCeiling of them. A guesser so tries about 1,000 of the 10^6 six-digit
// codes against it: about one chance in a thousand. A code whose budget is spent no longer lets
// anyone join; the owner is told to make a new one, which starts with a budget of its own, so a
// flood never locks newcomers out for good.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "team/rolling_window.hpp"

namespace talvek {

inline constexpr std::uint64_t kCodeWindowMs = 900'000;
// Wrong codes from one address before it is held back, and for how long.
inline constexpr std::size_t kJoinCodeFailuresPerAddress = 20;
inline constexpr std::uint64_t kJoinCodeHoldMs = 900'000;
// Wrong codes looked up while one invitation code is known, from every address together.
inline constexpr std::uint64_t kJoinCodeCeiling = 1'000;
// Wrong codes that discovery looks up within the window, whoever sent them (the sender of a
// datagram may be forged): no more than one address may try through joining.
inline constexpr std::size_t kDiscoveryCodeBudget = kJoinCodeFailuresPerAddress;
// Addresses tracked at once. Beyond them a wrong code still counts against every code's budget.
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
  std::map<std::string, Source> by_address;
  // Wrong codes looked up since the server's process started, from every address and by discovery.
  std::uint64_t wrong_codes = 0;
  // Each invitation code known here, with the count of wrong codes when it became known.
  std::map<std::string, std::uint64_t> known_since;
};

// Whether `budget` failures already lie inside the window; a failure outside it is forgotten.
bool code_budget_spent(CodeThrottle& throttle, std::size_t budget, std::uint64_t now_ms);
void record_code_failure(CodeThrottle& throttle, std::uint64_t now_ms);

// Whether `address` is held back after too many wrong codes.
bool join_source_held(JoinCodeThrottle& throttle, const std::string& address, std::uint64_t now_ms);
void record_join_code_failure(JoinCodeThrottle& throttle, const std::string& address, std::uint64_t now_ms);

// Starts the budget of every code of `invitations` not known yet, and forgets the codes that are
// gone, so a renewed code starts afresh.
void note_invitation_codes(JoinCodeThrottle& throttle, const std::vector<Json>& invitations);
// Whether so many wrong codes were looked up while `code` was known that it may no longer be used.
bool code_budget_exhausted(JoinCodeThrottle& throttle, const std::string& code);
// The codes of the invitations that could still let someone join but whose budget is spent: the
// owner must renew them.
std::vector<std::string> exhausted_invitation_codes(const JoinCodeThrottle& throttle, const std::vector<Json>& invitations,
                                                    std::uint64_t now_ms);

}  // namespace talvek
