/*
 * Checks the helpers that clean text and read request values: Unicode trimming, case change,
 * cutting and UTF-8 repair, typed field reads, ISO times, and JSON body parsing bounded by depth
 * and by value count.
 */
#include <gtest/gtest.h>

#include "team/team_values.hpp"

namespace talvek {
namespace {

TEST(TeamValues, TrimLowerCutAndRepair) {
  const std::vector<std::pair<std::string, std::string>> trims = {
      {"  abc \t\n", "abc"}, {"\xC2\xA0x y\xE2\x80\xAF", "x y"}, {"   ", ""}, {"", ""}, {"\xE3\x80\x80" "é" "\xE3\x80\x80", "é"}};
  for (const auto& [input, expected] : trims) EXPECT_EQ(trim_unicode(input), expected) << input;
  EXPECT_EQ(lower_unicode("ÉLODIE Ça"), "élodie ça");
  EXPECT_EQ(upper_unicode("get"), "GET");
  // The cut counts code points, not bytes, so "é" stays whole in a two-point cut.
  EXPECT_EQ(cut_code_points("aéb", 2), "aé");
  EXPECT_EQ(cut_code_points("ab", 5), "ab");
  EXPECT_EQ(valid_utf8("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(TeamValues, WholeNumbersAndFlags) {
  const Json object = {{"n", 3}, {"neg", -1}, {"f", 3.0}, {"s", "3"}, {"t", true}, {"ts", "true"}};
  EXPECT_EQ(whole_number_of(object, "n"), 3u);
  // Only non-negative integer JSON values count as whole numbers: 3.0 and "3" are refused.
  EXPECT_FALSE(whole_number_of(object, "neg"));
  EXPECT_FALSE(whole_number_of(object, "f"));
  EXPECT_FALSE(whole_number_of(object, "s"));
  EXPECT_FALSE(whole_number_of(object, "absent"));
  EXPECT_TRUE(is_true(object, "t"));
  EXPECT_FALSE(is_true(object, "ts"));
  // The default comes back when the value is not a string, here a number.
  EXPECT_EQ(text_of(object, "n", "défaut"), "défaut");
}

TEST(TeamValues, IsoTimesAndBodies) {
  EXPECT_EQ(iso8601_from_ms(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso8601_from_ms(1'767'225'600'123), "2026-01-01T00:00:00.123Z");
  EXPECT_EQ(parse_body(""), Json::object());
  EXPECT_EQ(parse_body("[1]"), Json::array({1}));
  EXPECT_EQ(parse_body(std::string(128, '[') + std::string(128, ']'))->size(), 1u);
  // Nesting of 128 parses; 129 yields an empty object, not an absent value.
  EXPECT_EQ(parse_body(std::string(129, '[') + std::string(129, ']')), Json::object());
  // Brackets inside strings do not count.
  EXPECT_EQ((*parse_body("{\"a\":\"" + std::string(300, '[') + "\"}"))["a"].get<std::string>().size(), 300u);
}

TEST(TeamValues, BodiesWithTooManyValuesAreNeverBuilt) {
  const struct {
    std::string body;
    bool built;
  } cases[] = {
      // Counted as one per opening bracket and comma, plus one.
      {"[1,2,3,4]", true},
      {"[1,2,3,4,5]", false},
      {R"({"a":{},"b":[]})", true},
      {R"({"a":{},"b":[],"c":{}})", false},
      {R"(["a,b,c,d,e,f,g"])", true},  // commas inside a text do not count
      {std::string(201, '[') + std::string(201, ']'), false},
  };
  for (const auto& item : cases) {
    // With a bound of 5: [1,2,3,4] counts 1 bracket + 3 commas + 1 = 5 and is built; [1,2,3,4,5]
    // counts 6 and is not.
    EXPECT_EQ(parse_body(item.body, 5).has_value(), item.built) << item.body;
  }
  // The default bound leaves room for real changes and stops the flood of empty objects.
  std::string flood = "[";
  for (int i = 0; i < 200'000; ++i) flood += "{},";
  flood += "{}]";
  // The flood counts 1 + 200,001 + 200,001 + 1 = 400,004; the numbers count 90,002, so the default
  // bound lies between these.
  EXPECT_FALSE(parse_body(flood).has_value());
  std::string numbers = "[";
  for (int i = 0; i < 90'000; ++i) numbers += "1,";
  numbers += "1]";
  EXPECT_EQ(parse_body(numbers)->size(), 90'001u);
}

}  // namespace
}  // namespace talvek
