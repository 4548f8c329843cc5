#pragma once
// The lenient base64 reading of saved files: the page's encoders never wrap or pad oddly, but
// files pasted or produced elsewhere may.
#include <optional>
#include <string>
#include <string_view>

namespace talvek {

// Drops TAB, LF, FF, CR and SPACE; every other byte stays (a vertical tab later fails).
std::string strip_ascii_whitespace(std::string_view text);

// Standard alphabet; stops at the first '=' without looking further; a final group of two or
// three characters gives one or two bytes, a lone final character is dropped. Nothing when a
// character outside the alphabet comes before the first '='.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace talvek
