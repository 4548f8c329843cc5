/*
 * Counts wrong invitation codes in three ways. A shared sliding window covers failures from any
 * sender. Per-address windows hold an address back after too many failures. A process-wide counter
 * measures each invitation code's budget from the moment that code became known.
 * note_invitation_codes must see each snapshot's invitations, so that codes are stamped when they
 * appear and forgotten when they go. code_budget_exhausted and exhausted_invitation_codes then
 * compare wrong_codes with those stamps.
 */
#include "team/code_throttle.hpp"

#include <algorithm>
#include <iterator>
#include <set>

#include "team/team_values.hpp"

namespace talvek {
namespace {

// Drops addresses with no failure left in the window and no hold in force; called only when the
// table is full.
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

bool join_source_held(JoinCodeThrottle& throttle, const std::string& address, std::uint64_t now_ms) {
  const auto found = throttle.by_address.find(address);
  return found != throttle.by_address.end() && found->second.held_until_ms > now_ms;
}

void record_join_code_failure(JoinCodeThrottle& throttle, const std::string& address, std::uint64_t now_ms) {
  // Counted before any address lookup, so a wrong code from an untracked address still spends
  // every known code's budget.
  ++throttle.wrong_codes;
  auto found = throttle.by_address.find(address);
  if (found == throttle.by_address.end()) {
    if (throttle.by_address.size() >= kJoinCodeAddressesTracked) forget_quiet_addresses(throttle, now_ms);
    // Still full: the failure counts against the codes' budgets only.
    if (throttle.by_address.size() >= kJoinCodeAddressesTracked) return;
    found = throttle.by_address.try_emplace(address).first;
  }
  JoinCodeThrottle::Source& source = found->second;
  rolling_add(source.failures, 1, now_ms);
  // On the 20th failure within the window, a failure at t holds the address until t + 900,000 ms.
  // The window is then cleared, so after the hold the address starts again from zero.
  if (source.failures.total >= kJoinCodeFailuresPerAddress) {
    source.held_until_ms = now_ms + kJoinCodeHoldMs;
    rolling_clear(source.failures);
  }
}

void note_invitation_codes(JoinCodeThrottle& throttle, const std::vector<Json>& invitations) {
  std::set<std::string> present;
  for (const Json& invitation : invitations) {
    const std::string code = text_of(invitation, "code");
    if (code.empty()) continue;
    present.insert(code);
    // try_emplace keeps the first stamp of a code already known; only a code seen for the first
    // time is stamped with the current count.
    throttle.known_since.try_emplace(code, throttle.wrong_codes);
  }
  // A code no longer listed is forgotten, so if it comes back later it starts with a fresh budget.
  std::erase_if(throttle.known_since, [&](const auto& item) { return !present.contains(item.first); });
}

bool code_budget_exhausted(JoinCodeThrottle& throttle, const std::string& code) {
  // A code met here before any snapshot named it (only tests change the list directly) starts now.
  const std::uint64_t since = throttle.known_since.try_emplace(code, throttle.wrong_codes).first->second;
  // Example: a code stamped at 300 is spent once wrong_codes reaches 1,300. wrong_codes only
  // grows, so the subtraction cannot go below zero.
  return throttle.wrong_codes - since >= kJoinCodeCeiling;
}

std::vector<std::string> exhausted_invitation_codes(const JoinCodeThrottle& throttle, const std::vector<Json>& invitations,
                                                    std::uint64_t now_ms) {
  std::vector<std::string> codes;
  for (const Json& invitation : invitations) {
    const std::string code = text_of(invitation, "code");
    const std::string statut = text_of(invitation, "statut");
    const std::uint64_t expiry = whole_number_of(invitation, "expire_le_ms").value_or(0);
    // A missing or zero expiry counts as no expiry.
    const bool usable = statut != "consommee" && statut != "annulee" && (expiry == 0 || expiry >= now_ms);
    // A code never noted here is never reported, since this const method cannot stamp it.
    const auto known = throttle.known_since.find(code);
    if (usable && known != throttle.known_since.end() && throttle.wrong_codes - known->second >= kJoinCodeCeiling &&
        std::find(codes.begin(), codes.end(), code) == codes.end()) {
      codes.push_back(code);
    }
  }
  return codes;
}

}  // namespace talvek
