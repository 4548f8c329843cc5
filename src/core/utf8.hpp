#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace talvek {
// Decodes one scalar value at `pos` and advances it. An invalid or truncated sequence yields
// U+FFFD and consumes one byte, so every byte of the input is accounted for.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The text with every invalid byte replaced by U+FFFD, for bytes that must become JSON text.
std::string to_valid_utf8(std::string_view text);
}  // namespace talvek
