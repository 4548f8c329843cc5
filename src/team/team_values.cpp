/*
 * Turns values from requests into checked C++ values. The JSON accessors give a fallback or
 * nothing instead of throwing. The text helpers decode with next_code_point and re-encode with
 * append_utf8, and map_code_points joins the two so that valid_utf8 and the case mappings share
 * one path. parse_body bounds a body's nesting and value count before handing it to the JSON
 * parser. generate_token draws its bytes from OpenSSL's RAND_bytes.
 */
#include "team/team_values.hpp"

#include <locale.h>
#include <openssl/rand.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "core/utf8.hpp"

namespace talvek {
namespace {

// Picks 1 to 4 bytes by range, with no check of its own, so c must already be a decoded code
// point. Example: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The C library's Unicode case tables, independent of the process's own locale.
locale_t unicode_locale() {
  // Created once, on the first call, by a function-local static. When newlocale fails it stays
  // null, and the case mappers then leave every non-ASCII code point unchanged.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

template <typename Map>
std::string map_code_points(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  // next_code_point advances pos itself, so the loop has no increment of its own.
  for (std::size_t pos = 0; pos < text.size();) append_utf8(out, map(next_code_point(text, pos)));
  return out;
}

}  // namespace

std::uint64_t system_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before the epoch gives 0 rather than a huge value from the unsigned cast.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string iso8601_from_ms(std::uint64_t ms) {
  // Example: ms = 1500 floors to day 0 with 1500 ms left, which formats as
  // "1970-01-01T00:00:01.500Z".
  const std::chrono::sys_time<std::chrono::milliseconds> time{std::chrono::milliseconds(ms)};
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string text_of(const Json& object, std::string_view key, std::string_view fallback) {
  if (object.is_object()) {
    const auto found = object.find(key);
    // Only a JSON string is returned; a number or null under the key gives the fallback.
    if (found != object.end() && found->is_string()) return found->get<std::string>();
  }
  return std::string(fallback);
}

bool is_true(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::uint64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A signed integer counts only when it is non-negative; -1, or a value that is not an integer,
  // gives nothing.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> whole_number_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  return whole_number(*found);
}

bool is_unicode_space(char32_t c) {
  // Tab through carriage return, space, and the listed separators; U+200B is not among them.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim_unicode(std::string_view text) {
  // begin starts past the end and end at 0, so a text that is empty or all spaces leaves begin >=
  // end. Example: "  ab " gives begin 2 and end 4, so "ab".
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (!is_unicode_space(next_code_point(text, pos))) {
      begin = std::min(begin, start);
      end = pos;
    }
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string lower_unicode(std::string_view text) {
  const locale_t locale = unicode_locale();
  return map_code_points(text, [locale](char32_t c) -> char32_t {
    // ASCII is mapped by hand so its result never depends on the locale. U+FFFD, the replacement
    // character, is kept as it is.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (locale == static_cast<locale_t>(0) || c == 0xFFFD) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
  });
}

std::string upper_unicode(std::string_view text) {
  const locale_t locale = unicode_locale();
  return map_code_points(text, [locale](char32_t c) -> char32_t {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (locale == static_cast<locale_t>(0) || c == 0xFFFD) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
  });
}

std::string cut_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Stops on code point boundaries, so a multi-byte character is never split. A count of 0 gives
  // "", and a count past the end gives the whole text.
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

std::string valid_utf8(std::string_view bytes) {
  // Decoding and re-encoding each code point unchanged is what rewrites the bytes into well-formed
  // UTF-8.
  return map_code_points(bytes, [](char32_t c) { return c; });
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // No early exit: every byte pair is XORed into difference, and any nonzero bit stays set.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::optional<Json> parse_body(std::string_view body, std::size_t max_values) {
  // Deep nesting is refused before parsing: copies and dumps of such values recurse. Every value
  // but the first follows a comma or an opening bracket, which bounds the tree's size.
  std::size_t depth = 0;
  // Starts at 1 for the top-level value. Example: "[1,2]" counts 2 at '[' and 3 at ',', which
  // matches array, 1 and 2.
  std::size_t values = 1;
  bool in_string = false;
  bool too_deep = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string. Brackets and commas inside
        // strings never count.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Past 128 levels the scan still goes on, so a body that is both too deep and too large gets
      // nothing rather than {}.
      if (++depth > 128) too_deep = true;
      if (++values > max_values) return std::nullopt;
    } else if (c == ',') {
      if (++values > max_values) return std::nullopt;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  if (too_deep) return Json::object();
  // The parse runs without exceptions: invalid or empty input comes back as a discarded value,
  // which the next line turns into {}.
  Json value = Json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded()) return Json::object();
  return value;
}

std::string generate_token() {
  unsigned char bytes[32];
  // Throws rather than return a token drawn from a generator that failed.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("générateur aléatoire indisponible");
  static const char digits[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char byte : bytes) {
    // High nibble first, so byte 0xA7 gives "a7".
    token.push_back(digits[byte >> 4]);
    token.push_back(digits[byte & 0x0F]);
  }
  return token;
}

}  // namespace talvek
