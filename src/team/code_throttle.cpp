#include "team/code_throttle.hpp"

#include <iterator>

namespace talvek {
namespace {

void forget_old(std::deque<std::uint64_t>& failures_ms, std::uint64_t now_ms) {
  while (!failures_ms.empty() && failures_ms.front() + kCodeWindowMs <= now_ms) failures_ms.pop_front();
}

void forget_quiet_addresses(JoinCodeThrottle& throttle, std::uint64_t now_ms) {
  for (auto it = throttle.by_address.begin(); it != throttle.by_address.end();) {
    forget_old(it->second.failures_ms, now_ms);
    const bool quiet = it->second.failures_ms.empty() && it->second.held_until_ms <= now_ms;
    it = quiet ? throttle.by_address.erase(it) : std::next(it);
  }
}

}  // namespace

bool code_budget_spent(CodeThrottle& throttle, std::size_t budget, std::uint64_t now_ms) {
  forget_old(throttle.failures_ms, now_ms);
  return throttle.failures_ms.size() >= budget;
}

void record_code_failure(CodeThrottle& throttle, std::uint64_t now_ms) {
  forget_old(throttle.failures_ms, now_ms);
  throttle.failures_ms.push_back(now_ms);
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
  forget_old(source.failures_ms, now_ms);
  source.failures_ms.push_back(now_ms);
  if (source.failures_ms.size() >= kJoinCodeFailuresPerAddress) {
    source.held_until_ms = now_ms + kJoinCodeHoldMs;
    source.failures_ms.clear();
  }
}

}  // namespace talvek
