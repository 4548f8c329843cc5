/*
 * Checks name cleaning against a table of inputs and expected outputs, then the fallback case,
 * then the filter for a single character, each through its public function.
 */
#include <gtest/gtest.h>

#include "core/safe_names.hpp"

namespace talvek {
namespace {

struct NameCase {
  const char* input;
  const char* expected;
};

// Per the table, each disallowed code point, or byte that is not UTF-8, becomes one "_", and dots
// at either end are dropped. A name left with only spaces or dots, or with nothing, yields the
// fallback.
TEST(SanitizeName, CleansOutsideNames) {
  const NameCase cases[] = {
      {"TALVEK Foyora", "TALVEK Foyora"},
      {"rapport-2026.pdf", "rapport-2026.pdf"},
      {"Reçu don.pdf", "Re_u don.pdf"},
      {"été", "_t_"},
      {"a/b\\c:d", "a_b_c_d"},
      {"../../secret", "_.._secret"},
      {"...", "FALLBACK"},
      {"  ", "FALLBACK"},
      {" . ", "FALLBACK"},
      {"", "FALLBACK"},
      {"dossier.", "dossier"},
      {".profil", "profil"},
      {"\tnom", "_nom"},
      {". a .", " a "},
      {"e\xCC\x81", "e_"},               // a letter then a combining accent
      {"\xF0\x9F\x98\x80.txt", "_.txt"},  // one emoji, one "_"
      {"a\xC2\xA0" "b", "a_b"},          // no-break space
      {"x\ny", "x_y"},
      {"\"*?<>|", "______"},
      {"\xFF" "a", "_a"},  // a byte that is not UTF-8 still gives one "_"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_name(c.input, "FALLBACK"), c.expected) << "input: " << c.input;
  }
}

// The fallback is not cleaned itself: " é. " comes back exactly as given.
TEST(SanitizeName, FallbackIsReturnedUnchanged) {
  EXPECT_EQ(sanitize_name("...", "document-talvek.pdf"), "document-talvek.pdf");
  EXPECT_EQ(sanitize_name("", " é. "), " é. ");
}

TEST(SanitizeName, SafeNameChar) {
  for (char32_t c : {U'A', U'z', U'0', U'9', U' ', U'_', U'-', U'.'}) EXPECT_EQ(safe_name_char(c), c);
  for (char32_t c : {U'/', U'\\', U':', U'\t', U'\u00E9', U'\u00A0', U'\U0001F600', U'\0'}) {
    EXPECT_EQ(safe_name_char(c), U'_');
  }
}

}  // namespace
}  // namespace talvek
