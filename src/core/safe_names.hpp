#pragma once
#include <string>
#include <string_view>

namespace talvek {
// A character of the safe file-name alphabet comes back as is; any other becomes '_'.
char32_t safe_name_char(char32_t c);

// Reduces a name from outside to ASCII letters, digits, space, '_', '-' and '.', then trims outer
// spaces and then outer dots; returns `fallback` unchanged when nothing is left.
std::string sanitize_name(std::string_view input, std::string_view fallback);
}  // namespace talvek
