#pragma once
// ASCII-only text helpers: hexadecimal digits, folding letters A to Z,
// comparing without regard to their case, trimming blanks. Every other byte
// (UTF-8 included) is left as it is, so these never depend on the user's
// locale.
#include <cstddef>
#include <string>
#include <string_view>

namespace qlm {

// The value of a hexadecimal digit (either case); -1 for any other byte.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (LowerAscii(a[k]) != LowerAscii(b[k])) return false;
  }
  return true;
}

inline bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// `text` without the characters of `blanks` at either end.
inline std::string_view TrimAscii(std::string_view text, std::string_view blanks = " \t") {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Downloaded bytes and file contents are text up to their first zero byte:
// what follows it is never read. The one place that cut is made.
inline std::string_view TextBeforeZeroByte(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }
inline void CutAtZeroByte(std::string& text) {
  if (const std::size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
}

// A base address without its trailing "/" characters, so that a path
// beginning with "/" can be appended.
inline std::string_view WithoutTrailingSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace qlm
