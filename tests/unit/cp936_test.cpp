// Which characters code page 936 can show.
#include "support/cp936.h"

#include <gtest/gtest.h>

namespace qlm {
namespace {

TEST(Cp936Test, KnowsWhichCharactersTheCodePageHolds) {
  struct Case {
    char32_t codePoint;
    bool representable;
  };
  const Case cases[] = {
      {U'\0', true},     {U'A', true},      {U'\x7F', true},    // ASCII
      {U'\u4E2D', true}, {U'\u9F98', true},                     // CJK ideographs
      {U'\u00E9', true}, {U'\u00B7', true}, {U'\u20AC', true},  // é, ·, € (byte 0x80)
      {U'\u3000', true}, {U'\uFF10', true},                     // ideographic space, full-width 0
      {U'\u2122', false}, {U'\u00AE', false}, {U'\u00E4', false},  // ™, ®, ä: not in GBK
      {U'\u0E01', false}, {U'\uAC00', false},                   // Thai, Hangul
      {0xD800, false},   {0xDFFF, false},                       // surrogates
      {U'\U0001F600', false}, {0x110000, false},                // beyond the first plane
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCp936Representable(c.codePoint), c.representable) << std::hex << static_cast<unsigned>(c.codePoint);
  }
}

}  // namespace
}  // namespace qlm
