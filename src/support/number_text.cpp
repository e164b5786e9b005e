#include "support/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace qlm {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string MapFullWidthForms(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    // U+FF0B..U+FF19 are EF BC 8B..99 in UTF-8; U+3000 is E3 80 80.
    if (i + 2 < n && p[i] == 0xEF && p[i + 1] == 0xBC) {
      const unsigned char c = p[i + 2];
      if ((c >= 0x90 && c <= 0x99) || c == 0x8B || c == 0x8D || c == 0x8E) {
        out.push_back(c >= 0x90 ? static_cast<char>('0' + (c - 0x90)) : c == 0x8B ? '+' : c == 0x8D ? '-' : '.');
        i += 3;
        continue;
      }
    }
    if (i + 2 < n && p[i] == 0xE3 && p[i + 1] == 0x80 && p[i + 2] == 0x80) {
      out.push_back(' ');
      i += 3;
      continue;
    }
    out.push_back(static_cast<char>(p[i]));
    ++i;
  }
  return out;
}

namespace {

// ReadDecimalPrefix, with nullopt where the text holds no leading number.
std::optional<double> DecimalPrefix(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Find the extent of "digits [. digits] [e [sign] digits]" ourselves, so that
  // hexadecimal, "inf" and "nan" never count and a dangling exponent is left out.
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::size_t end = i;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && IsDigit(text[j])) {
      while (j < n && IsDigit(text[j])) ++j;
      end = j;
    }
  }
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow or underflow; atof gives
    // HUGE_VAL or 0. Tell them apart by the sign of the exponent.
    const auto e = text.find_first_of("eE", start);
    const bool tiny = e != std::string_view::npos && e < end && e + 1 < end && text[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  (void)ptr;
  return negative ? -value : value;
}

}  // namespace

double ReadDecimalPrefix(std::string_view text) { return DecimalPrefix(text).value_or(0.0); }

double TextToNumber(std::string_view text) { return ReadDecimalPrefix(MapFullWidthForms(text)); }

std::optional<double> NumberInText(std::string_view text) {
  // Only a text with bytes beyond ASCII can hold a full-width form; the
  // others (nearly all) are read as they are, without a copy.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? DecimalPrefix(text) : DecimalPrefix(MapFullWidthForms(text));
}

float TextToSingle(std::string_view text) { return static_cast<float>(TextToNumber(text)); }

double RoundHalfAway(double value, int places) {
  const double scale = std::pow(10.0, places);
  const double scaled = std::fabs(value) * scale + 1e-12;
  double whole = std::floor(scaled);
  if (scaled - whole >= 0.5) whole += 1.0;
  const double rounded = whole / scale;
  return value < 0 ? -rounded : rounded;
}

std::string FormatG13(double value) {
  char buffer[64];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
  if (ec != std::errc()) return "0";
  return std::string(buffer, ptr);
}

}  // namespace qlm
