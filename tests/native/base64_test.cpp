/*
 * Tests decode_base64 and strip_ascii_whitespace. A table pins which inputs decode leniently and
 * which are refused with nullopt. A round trip then encodes bytes by hand in the standard
 * alphabet, wraps the text at 76 characters with CRLF, and requires the stripped text to decode
 * back to the same bytes.
 */
#include <gtest/gtest.h>

#include "files/base64.hpp"

namespace talvek {
namespace {

TEST(Base64, DecodesLeniently) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  // Decoding stops at the first "=" and ignores whatever follows it, and missing padding is
  // accepted. Any byte outside the standard alphabet before that point gives nullopt.
  const Case cases[] = {
      {"QUJD", "ABC"},
      {"QUJD=", "ABC"},
      {"QUJD=*** not looked at ***", "ABC"},
      {"QUJD==QUJD", "ABC"},
      {"QUJ", "AB"},
      {"QUI=", "AB"},
      {"QQ", "A"},
      {"QQ==", "A"},
      {"QUJDR", "ABC"},  // a lone final character is dropped
      {"", ""},
      {"+/+/", "\xfb\xff\xbf"},
      {"QU*D", std::nullopt},
      {"QUJD\x0bQUJD", std::nullopt},  // a vertical tab is not white space here
      {"QUJD-_", std::nullopt},        // the URL-safe alphabet is not accepted
      {"QUJD\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_base64(c.input), c.expected) << c.input;
  }
}

TEST(Base64, DropsOnlyTheFiveWhiteSpaceBytes) {
  EXPECT_EQ(strip_ascii_whitespace("Q U\tJ\nD\f\r"), "QUJD");
  EXPECT_EQ(strip_ascii_whitespace("QU\x0bJD"), "QU\x0bJD");

  // Line breaks every 76 characters decode as if unbroken.
  std::string raw;
  // This builds 300 bytes from i * 7, cut to a char (i = 37 gives 259, stored as 3). Since 300
  // divides by 3, the loop below never writes "=".
  for (int i = 0; i < 300; ++i) raw += static_cast<char>(i * 7);
  std::string unbroken;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    // n packs three bytes big-endian into 24 bits, and each 6-bit group indexes the alphabet. For
    // example, bytes 0, 7, 14 give n = 0x00070E, whose groups 0, 0, 28, 14 encode as "AAcO".
    const unsigned n = (static_cast<unsigned char>(raw[i]) << 16) |
                       (i + 1 < raw.size() ? static_cast<unsigned char>(raw[i + 1]) << 8 : 0) |
                       (i + 2 < raw.size() ? static_cast<unsigned char>(raw[i + 2]) : 0);
    unbroken += alphabet[(n >> 18) & 63];
    unbroken += alphabet[(n >> 12) & 63];
    unbroken += i + 1 < raw.size() ? alphabet[(n >> 6) & 63] : '=';
    unbroken += i + 2 < raw.size() ? alphabet[n & 63] : '=';
  }
  std::string wrapped;
  // Every line gets a CRLF, the last one included, so the stripping must remove all of them.
  for (std::size_t i = 0; i < unbroken.size(); i += 76) wrapped += unbroken.substr(i, 76) + "\r\n";
  EXPECT_EQ(decode_base64(strip_ascii_whitespace(wrapped)), raw);
}

}  // namespace
}  // namespace talvek
