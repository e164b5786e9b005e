#include "support/text_stream_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace qlm {
namespace {

TEST(DecodeUtf8, KeepsEveryCharacterAndDropsIllFormedBytes) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"Battlefield 4 Premium Edition", "Battlefield 4 Premium Edition"},
      {"戰地風雲 4™", "戰地風雲 4™"},
      {"Need for Speed® Heat", "Need for Speed® Heat"},
      {"Björn's Saga", "Björn's Saga"},
      {"Pokémon · 战地—1", "Pokémon · 战地—1"},
      {"한국어 日本語", "한국어 日本語"},
      {"😀x", "😀x"},
      {"What?", "What?"},                               // a real "?" is text like any other
      {"\xEF\xBB\xBF" "BOM", "BOM"},                    // the stream drops a leading mark
      {"a\xEF\xBB\xBF" "b", "a\xEF\xBB\xBF" "b"},       // elsewhere it is a character
      {std::string("ab\0cd", 5), "ab"},                 // text ends at a zero byte
      // Ill-formed bytes are dropped, a maximal subpart at a time.
      {"\xFF", ""},
      {"a\x80\x80z", "az"},
      {"\xC0\x80", ""},                                 // overlong
      {"\xE6\xB1" "A", "A"},                            // cut short
      {"\xE6\xB1", ""},                                 // cut short at the end
      {"\xED\xA0\x80", ""},                             // encoded surrogate
      {"\xF0\x9F\x98", ""},
      {"\xF4\x90\x80\x80", ""},                         // above U+10FFFF
      {"0123456789abcdef\xE6\xB1\x87ghijklmnopq\xFF", "0123456789abcdef汇ghijklmnopq"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(TextStreamDecoder().DecodeUtf8(c.bytes), c.expected) << c.bytes;
  }
}

TEST(DecodeUtf8, LargeMostlyAsciiText) {
  std::string bytes;
  std::string expected;
  for (int k = 0; k < 20000; ++k) {
    bytes += "{\"displayName\":\"Game " + std::to_string(k) + " 戰地™\xFF\"},";
    expected += "{\"displayName\":\"Game " + std::to_string(k) + " 戰地™\"},";
  }
  EXPECT_EQ(DecodeUtf8(bytes), expected);
}

}  // namespace
}  // namespace qlm
