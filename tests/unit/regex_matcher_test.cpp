/*
 * Tests a regex object that is used in a fixed order: Compile stores a pattern and its flags,
 * Search runs it over a text and keeps every match, then MatchText and SubMatchText read those
 * matches back by 1-based number. ReplaceAll rewrites a text using the same compiled pattern.
 * Anything that cannot be answered gives 0 or an empty string rather than failing: no pattern, no
 * match, a number out of range, or a search stopped by its work limit. A successful Compile clears
 * old matches, and a failed one also drops the pattern. Copies share the pattern and the matches
 * found so far, but each copy searches on its own, including on separate threads.
 */
#include "support/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qlm {
namespace {

// The lazy groups stop at the first "=" and the first ";" after the header name, and " ?" lets the
// space after the colon be missing.
constexpr const char* kCookiePattern = "Set-Cookie: ?(.*?)=(.*?);";
// The lazy group takes the cell right after a "1" cell, and "." cannot cross a line end, so a cell
// split over two lines never matches.
constexpr const char* kRatePattern = "<td>1</td><td>(.*?)</td><td>";

// Compile's default flags include ignore-case and global, as the lower-case header and the count
// of 2 show.
TEST(RegexMatcher, CookieHeadersGiveOneMatchPerLineInOrder) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile(kCookiePattern));
  const std::string headers =
      "HTTP/1.1 200 OK\r\n"
      "Set-Cookie: sid=abc; path=/\r\n"
      "set-cookie:lang=zh_TW; Secure\r\n"   // lower case and no space: ignore-case
      "Set-Cookie: late=1\r\n"              // no ";" on its line: not a cookie
      "Content-Type: text/html\r\n";
  // The "late=1" line has no ";", and "." cannot cross its CRLF to reach a ";" further down, so
  // only two of the three Set-Cookie lines match.
  ASSERT_EQ(re.Search(headers), 2);
  EXPECT_EQ(re.MatchCount(), 2);
  // The count is the pattern's number of groups once a match exists; with no match it reads 0 (see
  // the no-match test).
  EXPECT_EQ(re.SubMatchCount(), 2);
  // SubMatchText takes the match number first, then the group number, and both start at 1.
  EXPECT_EQ(re.SubMatchText(1, 1), "sid");
  EXPECT_EQ(re.SubMatchText(1, 2), "abc");
  EXPECT_EQ(re.SubMatchText(2, 1), "lang");
  EXPECT_EQ(re.SubMatchText(2, 2), "zh_TW");
  // The whole match includes the optional space and the closing ";".
  EXPECT_EQ(re.MatchText(1), "Set-Cookie: sid=abc;");
}

TEST(RegexMatcher, RatePatternTakesTheNearestCellOnItsLine) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile(kRatePattern));
  // On the first row the lazy group meets "\r\n" right after "<td>" and fails, so both matches
  // come from the second row.
  const std::string page =
      "<table><tr><td>1</td><td>\r\n4.4</td><td>x</td></tr>\r\n"  // broken by a line end
      "<tr><td>1</td><td>4.4312</td><td>CNY</td><td>1</td><td>9</td><td></tr>\r\n";
  // The second match is the later "<td>1</td><td>9</td><td>" on the same row, found because the
  // search is global.
  ASSERT_EQ(re.Search(page), 2);
  EXPECT_EQ(re.SubMatchText(1, 1), "4.4312");
  EXPECT_EQ(re.MatchText(1), "<td>1</td><td>4.4312</td><td>");
  EXPECT_EQ(re.SubMatchText(2, 1), "9");
}

TEST(RegexMatcher, NoMatchGivesZeroAndEmptyTexts) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile(kRatePattern));
  // The pattern has a group, yet every accessor below is empty or 0 because nothing matched.
  EXPECT_EQ(re.Search("<html>rate service down</html>"), 0);
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.SubMatchText(1, 1), "");
  EXPECT_EQ(re.SubMatchCount(), 0);
}

TEST(RegexMatcher, PatternWithoutGroups) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile("b.d"));
  // Each "." takes one character, giving "bcd" inside "abcde" and then "bXd".
  ASSERT_EQ(re.Search("abcde bXd"), 2);
  EXPECT_EQ(re.SubMatchCount(), 0);
  EXPECT_EQ(re.MatchText(1), "bcd");
  EXPECT_EQ(re.MatchText(2), "bXd");
  EXPECT_EQ(re.SubMatchText(1, 1), "");
}

TEST(RegexMatcher, OutOfRangeNumbersGiveEmptyTexts) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile("(a)(x)?"));
  ASSERT_EQ(re.Search("a"), 1);
  EXPECT_EQ(re.SubMatchCount(), 2);
  // Match 0, negative numbers and numbers past the count all read as empty.
  for (int i : {-1, 0, 2}) EXPECT_EQ(re.MatchText(i), "") << i;
  EXPECT_EQ(re.SubMatchText(1, 0), "");
  // An optional group that took no part reads the same as group 0 or a group the pattern lacks.
  EXPECT_EQ(re.SubMatchText(1, 2), "");  // group that took no part
  EXPECT_EQ(re.SubMatchText(1, 3), "");
  EXPECT_EQ(re.SubMatchText(0, 1), "");
}

TEST(RegexMatcher, WithoutPatternEverythingIsEmpty) {
  RegexMatcher re;
  EXPECT_EQ(re.GetPattern(), "");
  // ReplaceAll without a pattern returns "", not the unchanged input.
  EXPECT_EQ(re.Search("abc"), 0);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.ReplaceAll("abc", "x"), "");
  EXPECT_EQ(re.SubMatchCount(), 0);
}

TEST(RegexMatcher, BadPatternLeavesNoPattern) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile("a"));
  ASSERT_EQ(re.Search("a"), 1);
  // The failed compile leaves no pattern at all, not the old "a", so the searches below find
  // nothing.
  EXPECT_FALSE(re.Compile("(unclosed"));
  EXPECT_EQ(re.GetPattern(), "");
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.Search("(unclosed"), 0);
}

TEST(RegexMatcher, CompileForgetsOldMatchesAndKeepsPattern) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile("a"));
  ASSERT_EQ(re.Search("aaa"), 3);
  // The old three matches are gone, while the new pattern is kept for GetPattern.
  ASSERT_TRUE(re.Compile("<td>(.*?)</td>"));
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.GetPattern(), "<td>(.*?)</td>");
}

TEST(RegexMatcher, FlagsBehaveLikeTheScriptingObject) {
  struct Case {
    const char* pattern;
    bool ignore_case, multiline, global;
    const char* text;
    int count;
    const char* first;
  };
  // For example "^b" with multiline on finds a "b" after "\n" and another after "\r\n", giving 2;
  // with multiline off, "^" and "$" hold only at the text's ends. "." skips both "\n" and "\r",
  // and "(.)" takes the whole 3-byte character.
  const Case cases[] = {
      {"abc", true, true, true, "xABCx abc", 2, "ABC"},
      {"abc", false, true, true, "xABCx abc", 1, "abc"},
      {"a", true, true, false, "aaa", 1, "a"},
      {"^b", true, false, true, "a\nb", 0, ""},
      {"^b", true, true, true, "a\nb\r\nb", 2, "b"},
      {"a$", true, false, true, "a\na", 1, "a"},
      {"a$", true, false, true, "a\n", 0, ""},       // "$" is the very end only
      {"a$", true, true, true, "a\r\na\ra", 3, "a"},  // CRLF, CR and end of text
      {"a.c", true, true, true, "a\nc a\rc a c", 1, "a c"},
      {"(.)", true, true, false, "汇率", 1, "汇"},     // one code point, not one byte
      {"\\u6C47", true, true, true, "汇率", 1, "汇"},
      {"\\x41", false, true, true, "zAz", 1, "A"},
      {"[]", true, true, true, "abc", 0, ""},
      {"é", true, true, true, "É", 1, "É"},
      {"(a)?\\1b", true, true, true, "b", 1, "b"},    // unset group matches empty
  };
  for (const auto& c : cases) {
    RegexMatcher re;
    ASSERT_TRUE(re.Compile(c.pattern, c.ignore_case, c.multiline, c.global)) << c.pattern;
    EXPECT_EQ(re.Search(c.text), c.count) << c.pattern << " on " << c.text;
    EXPECT_EQ(re.MatchText(1), c.first) << c.pattern << " on " << c.text;
  }
}

// On "a汇b", "x*" matches empty before "a", before "汇", before "b" and at the end, which makes 4.
// Each step moves on by one code point, so the three bytes of 汇 are never split.
TEST(RegexMatcher, EmptyMatchesAdvanceOneCharacter) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile("x*"));
  EXPECT_EQ(re.Search("a汇b"), 4);
  EXPECT_EQ(re.ReplaceAll("a汇b", "-"), "-a-汇-b-");
  ASSERT_TRUE(re.Compile("a*"));
  // On "aab" the matches are "aa", then an empty match before "b", then an empty one at the end.
  ASSERT_EQ(re.Search("aab"), 3);
  EXPECT_EQ(re.MatchText(1), "aa");
  EXPECT_EQ(re.MatchText(2), "");
}

// "$n", "$&", "$`", "$'" and "$$" are replaced. Any other "$" stays literal. "$10" with one group
// is group 1 followed by "0", "$01" is group 1, and without global only the first match is
// replaced.
TEST(RegexMatcher, ReplacementPatterns) {
  struct Case {
    const char* pattern;
    bool global;
    const char* text;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"(\\w+)@(\\w+)", true, "ann@home bob@work", "$2:$1", "home:ann work:bob"},
      {"b", true, "abc", "[$&]", "a[b]c"},
      {"b", true, "abc", "[$`|$']", "a[a|c]c"},
      {"b", true, "abc", "$$", "a$c"},
      {"b", true, "abc", "$", "a$c"},
      {"b", true, "abc", "$x$", "a$x$c"},
      {"(b)", true, "abc", "$2", "a$2c"},            // no such group: literal
      {"(b)", true, "abc", "$10", "ab0c"},           // $1 followed by "0"
      {"(b)", true, "abc", "$01", "abc"},
      {"(b)(x)?", true, "abc", "[$2]", "a[]c"},      // group that took no part
      {"o", false, "foo", "0", "f0o"},
      {"o", true, "foo", "0", "f00"},
      {"z", true, "foo", "0", "foo"},
      {"", true, "ab", "-", "-a-b-"},
  };
  for (const auto& c : cases) {
    RegexMatcher re;
    // Ignore-case and multiline are on in every case; only the global flag varies.
    ASSERT_TRUE(re.Compile(c.pattern, true, true, c.global)) << c.pattern;
    EXPECT_EQ(re.ReplaceAll(c.text, c.replacement), c.expected) << c.pattern << " / " << c.replacement;
  }
}

TEST(RegexMatcher, InvalidUtf8InTheTextDoesNotStopTheSearch) {
  RegexMatcher re;
  ASSERT_TRUE(re.Compile(kRatePattern));
  // Around the cell are bytes that are not valid UTF-8: 0xFF 0xFE, a cut-off three-byte sequence
  // and an overlong 0xC0 0x80. The search steps over them and still finds the cell.
  const std::string page = std::string("\xff\xfe<b>\xe6\xb1</b>") + "<td>1</td><td>7.1</td><td>" + "\xc0\x80";
  ASSERT_EQ(re.Search(page), 1);
  EXPECT_EQ(re.SubMatchText(1, 1), "7.1");
  ASSERT_TRUE(re.Compile("x*"));
  // The lone 0xFF is stepped over as one character, so the empty matches land on both sides of it.
  EXPECT_EQ(re.ReplaceAll("\xff" "a", "-"), "-\xff-a-");
}

TEST(RegexMatcher, CopiesShareMatchesAndSearchIndependently) {
  RegexMatcher original;
  ASSERT_TRUE(original.Compile("(\\d)"));
  ASSERT_EQ(original.Search("a1b2"), 2);
  // The copy starts with the original's pattern and matches. Its later search and the reset of the
  // original leave each other untouched.
  RegexMatcher copy = original;
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.SubMatchText(2, 1), "2");
  EXPECT_EQ(copy.GetPattern(), "(\\d)");
  EXPECT_EQ(copy.Search("7"), 1);
  EXPECT_EQ(original.MatchCount(), 2);
  EXPECT_EQ(original.MatchText(2), "2");
  original = RegexMatcher();
  EXPECT_EQ(copy.MatchText(1), "7");
}

TEST(RegexMatcher, CopiesOfOneEngineSearchOnSeveralThreads) {
  RegexMatcher shared;
  ASSERT_TRUE(shared.Compile(kCookiePattern));
  std::vector<std::thread> threads;
  std::vector<int> counts(4, -1);
  for (int t = 0; t < 4; ++t) {
    // Each thread captures its own copy by value, made mutable so that Search can store matches.
    // Each thread writes only its own slot of counts.
    threads.emplace_back([&, t, re = shared]() mutable {
      std::string headers;
      // The loop runs from k = 0 to t*100, both included, giving t*100+1 headers; for t = 3 that
      // is 301.
      for (int k = 0; k <= t * 100; ++k) headers += "Set-Cookie: n" + std::to_string(k) + "=v; path=/\r\n";
      for (int round = 0; round < 20; ++round) counts[t] = re.Search(headers);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(counts[t], t * 100 + 1);
}

TEST(RegexMatcher, LargePageIsSearchedWithoutTrouble) {
  // Several megabytes in long lines, the rate cell near the end.
  std::string page;
  const std::string filler = "<tr><td>2</td><td>0.1</td><td>x</td></tr>";
  // Each line holds 1000 filler rows, none starting with a "1" cell, so the final row is the only
  // match.
  while (page.size() < 6 * 1024 * 1024) {
    for (int k = 0; k < 1000; ++k) page += filler;
    page += "\r\n";
  }
  page += "<tr><td>1</td><td>4.4312</td><td>CNY</td></tr>";
  RegexMatcher re;
  ASSERT_TRUE(re.Compile(kRatePattern));
  ASSERT_EQ(re.Search(page), 1);
  EXPECT_EQ(re.SubMatchText(1, 1), "4.4312");

  // One enormous line, lazy groups over all of it.
  const std::string line(4 * 1024 * 1024, 'a');
  // With multiline off, "^" and "$" are the text's ends, so the second lazy group must stretch to
  // the end and the first stays empty.
  ASSERT_TRUE(re.Compile("^(.*?)(.*?)$", true, false, true));
  ASSERT_EQ(re.Search(line + "b"), 1);
  // The second group takes the whole line plus "b": 4 MiB + 1 characters.
  EXPECT_EQ(re.SubMatchText(1, 2).size(), line.size() + 1);
}

TEST(RegexMatcher, RunawayPatternCountsAsNoMatch) {
  RegexMatcher re;
  // Nested repetition that fails only after exponential backtracking; the
  // work limit stops it and the whole search counts as failed, although "ok"
  // would match later on.
  ASSERT_TRUE(re.Compile("(a+)+$|ok", true, false, true));
  // With 40 "a" and then "!", "(a+)+$" tries exponentially many splits before the work limit stops
  // it.
  const std::string text = std::string(40, 'a') + "! ok";
  EXPECT_EQ(re.Search(text), 0);
  EXPECT_EQ(re.MatchText(1), "");
  // A stopped search also makes ReplaceAll return "", just as it does without a pattern.
  EXPECT_EQ(re.ReplaceAll(text, "x"), "");
}

}  // namespace
}  // namespace qlm
