#pragma once
#include <cstddef>
#include <string_view>

namespace talvek {
// Decodes one scalar value at `pos` and advances it. An invalid or truncated sequence yields
// U+FFFD and consumes one byte, so every byte of the input is accounted for.
char32_t next_code_point(std::string_view text, std::size_t& pos);
}  // namespace talvek
