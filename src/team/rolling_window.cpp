#include "team/rolling_window.hpp"

namespace talvek {

std::uint64_t rolling_total(RollingWindow& window, std::uint64_t now_ms) {
  while (!window.entries.empty() && window.entries.front().at_ms + window.window_ms <= now_ms) {
    window.total -= window.entries.front().amount;
    window.entries.pop_front();
  }
  return window.total;
}

void rolling_add(RollingWindow& window, std::uint64_t amount, std::uint64_t now_ms) {
  rolling_total(window, now_ms);
  // A clock set back lands here too: the amount joins the newest entry rather than adding one.
  if (!window.entries.empty() && now_ms < window.entries.back().at_ms + window.step_ms) {
    window.entries.back().amount += amount;
  } else {
    window.entries.push_back({now_ms, amount});
  }
  window.total += amount;
}

void rolling_clear(RollingWindow& window) {
  window.entries.clear();
  window.total = 0;
}

}  // namespace talvek
