#pragma once
// How the team server reads values that come from outside: texts, flags, whole numbers, and the
// Unicode trimming and case mapping its comparisons rely on.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace talvek {

// Milliseconds since the Unix epoch; injectable so that tests choose the time.
using Clock = std::function<std::uint64_t()>;
std::uint64_t system_now_ms();
// "2026-01-02T03:04:05.678Z".
std::string iso8601_from_ms(std::uint64_t ms);

// `object[key]` when it is a JSON string, else `fallback`; nothing is converted.
std::string text_of(const Json& object, std::string_view key, std::string_view fallback = "");
// The JSON value true exactly.
bool is_true(const Json& object, std::string_view key);
// A non-negative JSON integer, else nothing.
std::optional<std::uint64_t> whole_number(const Json& value);
std::optional<std::uint64_t> whole_number_of(const Json& object, std::string_view key);

bool is_unicode_space(char32_t c);
std::string trim_unicode(std::string_view text);
std::string lower_unicode(std::string_view text);
std::string upper_unicode(std::string_view text);
// The first `count` code points of `text`.
std::string cut_code_points(std::string_view text, std::size_t count);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// Length first, then every byte, so the time does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

inline constexpr std::size_t kMaxBodyValues = 100'000;

// A request body: empty, invalid or nested deeper than 128 levels counts as {}. Nothing when it
// holds more than `max_values` JSON values, so a hostile body never becomes a huge tree.
std::optional<Json> parse_body(std::string_view body, std::size_t max_values = kMaxBodyValues);

// 64 lower-case hex characters from the system's cryptographic generator.
std::string generate_token();

}  // namespace talvek
