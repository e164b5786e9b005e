#pragma once
// Stepping through UTF-8 text one code point at a time, checking it, and
// writing code points as UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace qlm {

struct Utf8Step {
  char32_t code_point;  // U+FFFD when not valid
  std::size_t length;   // bytes taken, at least 1
  bool valid;
};

// The code point starting at text[pos] (pos < text.size()). Ill-formed bytes
// are taken as their maximal subpart (the longest start of a well-formed
// sequence, at least one byte), the unit that counts as one replacement
// character in Unicode's and ICU's conversions.
inline Utf8Step NextUtf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need;
  char32_t code;
  unsigned char low = 0x80;  // allowed range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k, ++length) {
    if (pos + length >= text.size()) return {0xFFFD, length, false};
    const unsigned char next = byte(pos + length);
    const unsigned char min = k == 0 ? low : 0x80;
    const unsigned char max = k == 0 ? high : 0xBF;
    if (next < min || next > max) return {0xFFFD, length, false};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length, true};
}

// True when all of `text` is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Step step = NextUtf8(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

// Appends the UTF-8 form of `c`.
inline void AppendUtf8(std::string& out, char32_t c) {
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

}  // namespace qlm
