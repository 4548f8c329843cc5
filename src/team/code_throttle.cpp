#include "team/code_throttle.hpp"

#include <iterator>

namespace talvek {
namespace {

void forget_quiet_addresses(JoinCodeThrottle& throttle, std::uint64_t now_ms) {
  for (auto it = throttle.by_address.begin(); it != throttle.by_address.end();) {
    const bool quiet = rolling_total(it->second.failures, now_ms) == 0 && it->second.held_until_ms <= now_ms;
    it = quiet ? throttle.by_address.erase(it) : std::next(it);
  }
}

}  // namespace

bool code_budget_spent(CodeThrottle& throttle, std::size_t budget, std::uint64_t now_ms) {
  return rolling_total(throttle.failures, now_ms) >= budget;
}

void record_code_failure(CodeThrottle& throttle, std::uint64_t now_ms) {
  rolling_add(throttle.failures, 1, now_ms);
}

bool join_codes_blocked(JoinCodeThrottle& throttle, const std::string& address, std::uint64_t now_ms) {
  if (code_budget_spent(throttle.all, kJoinCodeCeiling, now_ms)) return true;
  const auto found = throttle.by_address.find(address);
  return found != throttle.by_address.end() && found->second.held_until_ms > now_ms;
}

void record_join_code_failure(JoinCodeThrottle& throttle, const std::string& address, std::uint64_t now_ms) {
  record_code_failure(throttle.all, now_ms);
  auto found = throttle.by_address.find(address);
  if (found == throttle.by_address.end()) {
    if (throttle.by_address.size() >= kJoinCodeAddressesTracked) forget_quiet_addresses(throttle, now_ms);
    // Still full: the failure counts toward the ceiling only.
    if (throttle.by_address.size() >= kJoinCodeAddressesTracked) return;
    found = throttle.by_address.try_emplace(address).first;
  }
  JoinCodeThrottle::Source& source = found->second;
  rolling_add(source.failures, 1, now_ms);
  if (source.failures.total >= kJoinCodeFailuresPerAddress) {
    source.held_until_ms = now_ms + kJoinCodeHoldMs;
    rolling_clear(source.failures);
  }
}

}  // namespace talvek
