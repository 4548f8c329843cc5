#pragma once
// Amounts dated in milliseconds over a sliding window: wrong codes counted one by one, the bytes
// of members' changes. An amount is forgotten once the window has passed over its date.
#include <cstdint>
#include <deque>

namespace talvek {

struct RollingWindow {
  struct Entry {
    std::uint64_t at_ms;
    std::uint64_t amount;
  };
  // An amount added less than step_ms after the newest entry joins it and is forgotten with it
  // (at most step_ms early), so the window never holds more than window_ms / step_ms entries.
  explicit RollingWindow(std::uint64_t window, std::uint64_t step = 1) : window_ms(window), step_ms(step) {}

  std::uint64_t window_ms;
  std::uint64_t step_ms;
  std::deque<Entry> entries;
  std::uint64_t total = 0;
};

// The sum of the amounts still inside the window; the others are forgotten here.
std::uint64_t rolling_total(RollingWindow& window, std::uint64_t now_ms);
void rolling_add(RollingWindow& window, std::uint64_t amount, std::uint64_t now_ms);
void rolling_clear(RollingWindow& window);

}  // namespace talvek
