#pragma once
// Reading and writing numbers the way the program shows them, independent of
// the user's locale (a Qt program runs under it, and "13,54" would be a bug).
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace qlm {

// Replaces the full-width forms of digits, "+", "-", "." (U+FF10..U+FF19,
// U+FF0B, U+FF0D, U+FF0E) and the ideographic space U+3000 by their ASCII forms.
std::string MapFullWidthForms(std::string_view text);

// The leading decimal number of `text` as the C library's atof reads it:
// leading blanks, an optional sign, digits with at most one point, an optional
// exponent. Reading stops at the first other character; no number gives 0.
// Hexadecimal forms, "inf" and "nan" read as 0 (only decimal numbers count).
double ReadDecimalPrefix(std::string_view text);

// A price or rate text as a number: full-width forms first, then atof rules.
double TextToNumber(std::string_view text);
// TextToNumber where the text starts with a number (after blanks and the
// full-width forms); nullopt where it does not ("", "无汇率", "abc"), which
// TextToNumber reads as 0.
std::optional<double> NumberInText(std::string_view text);
// The same held in single precision, as prices and rates are kept.
float TextToSingle(std::string_view text);

// Whether a price or rate read from a text can be converted and compared: a
// finite number not below 0. "1e400" reads as infinity and "-5" is no price
// anyone pays; neither may rank first or sum to a total.
inline bool IsUsableAmount(double value) { return std::isfinite(value) && value >= 0; }

// Rounds to `places` decimals, halves away from zero. 1e-12 is added to the
// scaled magnitude first so that values such as 0.125 stored a hair below
// their decimal text still round up, as the users expect.
double RoundHalfAway(double value, int places);

// The text the C format "%.13g" gives: at most 13 significant digits,
// trailing zeros and a trailing point dropped.
std::string FormatG13(double value);

}  // namespace qlm
