/*
 * Tests the number helpers: rounding half away from zero, reading a leading decimal the way atof
 * does but without hex, infinity or nan, telling a text with no number from zero, mapping
 * full-width digits and signs before reading, and writing with %.13g rules. The last test switches
 * to a comma-decimal locale to show that reading and writing keep the dot regardless.
 */
#include "support/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include "prices/cny_text.h"

namespace qlm {
namespace {

TEST(NumberText, RoundsHalvesAwayFromZero) {
  struct Case { double value; int places; double expected; };
  // 7.125 rounds to 7.13 and -7.125 to -7.13, away from zero; 12.344999 lies below the half and
  // stays 12.34.
  const Case cases[] = {
      {0.1405, 2, 0.14}, {7.125, 2, 7.13}, {-7.125, 2, -7.13}, {0.125, 2, 0.13},
      {2.5, 0, 3.0},     {-2.5, 0, -3.0},  {12.344999, 2, 12.34}, {0.0, 2, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(RoundHalfAway(c.value, c.places), c.expected) << c.value;
  }
}

TEST(NumberText, ReadsLeadingNumberLikeAtof) {
  struct Case { const char* text; double expected; };
  // The comma ends "3,345.12" after the 3; a dangling exponent as in "1e" or "1e+" keeps the
  // mantissa; hex, inf, nan and a doubled sign read as 0.
  const Case cases[] = {
      {"3,345.12", 3.0},   {"  12.5abc", 12.5}, {"-0.5", -0.5},    {"+7", 7.0},
      {".5", 0.5},         {"5.", 5.0},         {"1e3", 1000.0},   {"1e", 1.0},
      {"1e+", 1.0},        {"2E-2x", 0.02},     {"", 0.0},         {"abc", 0.0},
      {"-", 0.0},          {".", 0.0},          {"0x1A", 0.0},     {"inf", 0.0},
      {"nan", 0.0},        {"\t\n 42", 42.0},   {"1.2.3", 1.2},    {"--1", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ReadDecimalPrefix(c.text), c.expected) << '"' << c.text << '"';
  }
  // Overflow gives infinity and underflow gives zero.
  EXPECT_TRUE(std::isinf(ReadDecimalPrefix("1e999")));
  EXPECT_EQ(ReadDecimalPrefix("1e-999"), 0.0);
}

TEST(NumberText, TellsATextWithoutANumberFromZero) {
  struct Case { const char* text; std::optional<double> expected; };
  // "1,234.50" reads 1 because the comma stops it; full-width "９９.００" reads 99 once mapped; texts
  // without a digit give nullopt.
  const Case cases[] = {
      {"0", 0.0},        {"59.90", 59.9},   {"９９.００", 99.0}, {"1,234.50", 1.0}, {"  -0.5x", -0.5},
      {"+.5", 0.5},      {"0x1A", 0.0},     {"", std::nullopt},  {"无汇率", std::nullopt},
      {"免费", std::nullopt}, {"abc", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt},
      {"inf", std::nullopt},  {"e5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberInText(c.text), c.expected) << '"' << c.text << '"';
    // TextToNumber is NumberInText with no number read as 0.
    EXPECT_DOUBLE_EQ(NumberInText(c.text).value_or(0.0), TextToNumber(c.text)) << '"' << c.text << '"';
  }
}

TEST(NumberText, MapsFullWidthFormsBeforeReading) {
  // "１２．５" with a full-width minus and ideographic space in front.
  EXPECT_EQ(MapFullWidthForms("\xE3\x80\x80－１２．５０"), " -12.50");
  EXPECT_EQ(MapFullWidthForms("＋９元"), "+9元");
  EXPECT_DOUBLE_EQ(TextToNumber("\xE3\x80\x80－１２．５"), -12.5);
  EXPECT_FLOAT_EQ(TextToSingle("４.４３"), 4.43f);
  // Letters are not mapped, only the forms that make up a number.
  EXPECT_EQ(MapFullWidthForms("ＡＢＣ"), "ＡＢＣ");  // letters are left alone
}

TEST(NumberText, WritesLikePercentPoint13g) {
  struct Case { double value; const char* expected; };
  // Up to 13 significant digits: 1234567890123 has 13 and stays plain, 1e13 needs 14 and turns to
  // exponent form, and 1/3 stops after 13 threes.
  const Case cases[] = {
      {13.54, "13.54"}, {1.0, "1"},          {0.0, "0"},    {-0.5, "-0.5"},
      {100000.0, "100000"}, {1e13, "1e+13"}, {1234567890123.0, "1234567890123"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1.0 / 3.0, "0.3333333333333"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatG13(c.value), c.expected);
  }
}

TEST(NumberText, IgnoresACommaDecimalLocale) {
  // The name is copied because the next setlocale call may overwrite the string it returns; it is
  // restored at the end.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  // Two spellings of the locale are tried; without either the test is skipped.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) {
    GTEST_SKIP() << "no comma-decimal locale on this machine";
  }
  EXPECT_EQ(FormatG13(13.54), "13.54");
  EXPECT_DOUBLE_EQ(ReadDecimalPrefix("13.54"), 13.54);
  EXPECT_DOUBLE_EQ(ReadDecimalPrefix("13,54"), 13.0);
  // 59.99 / 4.43 is about 13.54, and the result keeps the dot under this locale.
  EXPECT_EQ(CnyText("59.99", 4.43f), "13.54");  // the yuan of the cells, read and written by the same rules
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace qlm
