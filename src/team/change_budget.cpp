/*
 * Caps changed bytes for each account and for all accounts together, and caps how many changes
 * each account makes, each over a rolling window. The two check functions drop accounts whose
 * rolling total reads zero, then compare against the caps without recording anything. The record
 * functions add to the windows and create an account's window the first time it is used.
 */
#include "team/change_budget.hpp"

#include <iterator>

namespace talvek {

bool change_fits_budget(ChangeBudget& budget, const std::string& account_id, std::uint64_t bytes, std::uint64_t now_ms) {
  // Pruning stops the map from growing with idle accounts; an account that was erased counts as
  // having spent zero.
  for (auto it = budget.by_account.begin(); it != budget.by_account.end();) {
    it = rolling_total(it->second, now_ms) == 0 ? budget.by_account.erase(it) : std::next(it);
  }
  // The overall cap is checked before the account's cap. A total exactly at a cap still fits.
  if (rolling_total(budget.all, now_ms) + bytes > kAllChangeBytes) return false;
  const auto found = budget.by_account.find(account_id);
  const std::uint64_t spent = found == budget.by_account.end() ? 0 : found->second.total;
  return spent + bytes <= kAccountChangeBytes;
}

void record_change_bytes(ChangeBudget& budget, const std::string& account_id, std::uint64_t bytes, std::uint64_t now_ms) {
  rolling_add(budget.all, bytes, now_ms);
  auto found = budget.by_account.try_emplace(account_id, kChangeWindowMs, kChangeBudgetStepMs).first;
  rolling_add(found->second, bytes, now_ms);
}

bool change_rate_allows(ChangeBudget& budget, const std::string& account_id, std::uint64_t now_ms) {
  for (auto it = budget.changes_by_account.begin(); it != budget.changes_by_account.end();) {
    it = rolling_total(it->second, now_ms) == 0 ? budget.changes_by_account.erase(it) : std::next(it);
  }
  const auto found = budget.changes_by_account.find(account_id);
  return found == budget.changes_by_account.end() || found->second.total < kChangesPerMinute;
}

void record_change(ChangeBudget& budget, const std::string& account_id, std::uint64_t now_ms) {
  auto found = budget.changes_by_account.try_emplace(account_id, kChangeRateWindowMs, kChangeRateStepMs).first;
  rolling_add(found->second, 1, now_ms);
}

}  // namespace talvek
