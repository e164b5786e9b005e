/*
 * Checks the character helpers from support/chinese_text.h. They map one code point from
 * traditional to simplified form, convert whole UTF-8 strings while keeping every other byte as it
 * is, and give the first letter of a character's pinyin reading, or 0 when there is none. The last
 * case runs both lookups from four threads at once and requires the threads to agree.
 */
#include "support/chinese_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qlm {
namespace {

// Only the first seven entries change; already simplified characters, Latin letters, punctuation,
// kana, an emoji and 0xD800 must come back unchanged.
TEST(ChineseText, TraditionalToSimplifiedOneCharacterForOne) {
  struct Case {
    char32_t in;
    char32_t out;
  };
  const Case cases[] = {
      {U'戰', U'战'}, {U'風', U'风'}, {U'雲', U'云'}, {U'體', U'体'}, {U'國', U'国'},
      {U'鐵', U'铁'}, {U'龍', U'龙'}, {U'战', U'战'}, {U'一', U'一'}, {U'A', U'A'},
      {U'é', U'é'},   {U'《', U'《'}, {U'の', U'の'}, {U'😀', U'😀'}, {0xD800, 0xD800},
  };
  for (const auto& c : cases) {
    // C++20 deletes streaming a char32_t into an ostream, so the code point is printed as an
    // unsigned number to show which entry failed.
    EXPECT_EQ(SimplifiedChineseChar(c.in), c.out) << static_cast<unsigned>(c.in);
  }
}

TEST(ChineseText, ToSimplifiedChineseKeepsEverythingElse) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"戰地風雲4", "战地风云4"},
      {"Battlefield™ 1《戰地風雲》", "Battlefield™ 1《战地风云》"},
      {"模擬市民4：豪華版", "模拟市民4：豪华版"},
      {"\xFF戰\xE6\xB1", "\xFF战\xE6\xB1"},  // ill-formed bytes pass through
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToSimplifiedChinese(c.in), c.out) << c.in;
  }
}

TEST(ChineseText, PinyinInitialOfTheFirstReading) {
  struct Case {
    char32_t in;
    char expected;
  };
  // Vowel-initial readings give their vowel, as 二 gives 'e' and 欧 gives 'o'. Anything outside the
  // Han characters gives 0 rather than a letter.
  const Case cases[] = {
      {U'战', 'z'}, {U'安', 'a'}, {U'一', 'y'}, {U'戰', 'z'}, {U'我', 'w'}, {U'欧', 'o'},
      {U'二', 'e'}, {U'模', 'm'}, {U'侠', 'x'}, {U'呣', 'm'},  // a reading with a tone mark on "m"
      {U'A', 0},    {U'7', 0},    {U'《', 0},   {U'：', 0},   {U'の', 0},   {U'é', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PinyinInitial(c.in), c.expected) << static_cast<unsigned>(c.in);
  }
}

TEST(ChineseText, CachesAreSafeAcrossThreads) {
  std::vector<char32_t> chars;
  // 0x5200 - 0x4E00 = 0x400, so every thread walks the same 1024 code points in the same order.
  for (char32_t c = 0x4E00; c < 0x5200; ++c) chars.push_back(c);
  std::vector<std::vector<char32_t>> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Both answers are packed into one value. The initial is shifted into bits 24 and up, so 'd'
      // (0x64) becomes 0x64000000, and code points stay below 0x110000, so the two never overlap
      // and one vector comparison covers both lookups.
      for (char32_t c : chars) results[t].push_back(SimplifiedChineseChar(c) ^ (PinyinInitial(c) << 24));
    });
  }
  for (auto& thread : threads) thread.join();
  // Thread 0 serves as the reference; equal vectors mean the concurrent lookups all produced the
  // same answers.
  for (int t = 1; t < 4; ++t) EXPECT_EQ(results[t], results[0]);
  EXPECT_EQ(PinyinInitial(U'丁'), 'd');
}

}  // namespace
}  // namespace qlm
