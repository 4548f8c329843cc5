/*
 * Maps each code point of a name onto a small file-name alphabet, putting '_' for everything else.
 * It then trims outer spaces and then outer dots, and returns the fallback when nothing is left.
 */
#include "core/safe_names.hpp"

#include "core/utf8.hpp"

namespace talvek {
char32_t safe_name_char(char32_t c) {
  const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '_' || c == '-' || c == '.';
  return safe ? c : U'_';
}

std::string sanitize_name(std::string_view input, std::string_view fallback) {
  std::string mapped;
  mapped.reserve(input.size());
  for (std::size_t pos = 0; pos < input.size();) {
    // Each code point, U+FFFD from a bad byte included, becomes one byte, so 'é' turns into a
    // single '_'.
    mapped.push_back(static_cast<char>(safe_name_char(next_code_point(input, pos))));
  }
  std::string_view text = mapped;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty()) return std::string(fallback);
  return std::string(text);
}
}  // namespace talvek
