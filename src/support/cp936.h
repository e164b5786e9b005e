#pragma once
// Which characters code page 936 (Simplified Chinese GBK, as Windows has it)
// can represent. Text is kept in UTF-8; where the program would have turned
// it into code page 936, characters outside it are shown as "?".
#include <cstdint>

namespace qlm {

// True when code page 936 maps the code point to bytes and back to the same
// code point. U+0000..U+007F: true. Surrogates and code points above U+FFFF:
// false. Thread-safe; the first call builds a 65536-bit table (about 1 ms).
bool IsCp936Representable(char32_t codePoint);

}  // namespace qlm
