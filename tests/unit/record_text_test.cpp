#include "support/record_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qlm {
namespace {

TEST(RecordTextTest, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    std::string field;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"Plain name", "Plain name"},
      {"战地风云™", "战地风云™"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"tab\tinside", "tab\tinside"},
      // Any other control is no letter: the terminal a CSV is shown on would
      // obey it. A lone CR would write over the start of its line.
      {"cr\r", "cr\uFFFD"},
      {"\x1B]0;PWNED\x07\x1B[2J12", "\uFFFD]0;PWNED\uFFFD\uFFFD[2J12"},
      {"bs\bdel\x7F", "bs\uFFFDdel\uFFFD"},
      {"csi\xC2\x9B" "31m", "csi\uFFFD31m"},
      {"cut\xE4\xB8", "cut\uFFFD"},
      {" padded ", "\" padded \""},
      // What a spreadsheet would run as a formula gets an apostrophe in front...
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\r\n=1", "\"'\r\n=1\""},
      {"\r=1", "\uFFFD=1"},  // a lone CR is gone, and with it the formula
      {"=HYPERLINK(\"http://x\",\"a\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\")\""},
      {"-", "'-"},
      {"-1e", "'-1e"},
      {"--1", "'--1"},
      // ...a plain number stays a number, and a sign elsewhere changes nothing.
      {"-12.5", "-12.5"},
      {"+3", "+3"},
      {"-.5", "-.5"},
      {"-1E+5", "-1E+5"},
      {"59.99", "59.99"},
      {"a=b", "a=b"},
      {" =1", "\" =1\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCsvField(out, c.field);
    EXPECT_EQ(out, c.expected) << c.field;
  }
  std::string record;
  AppendCsvRecord(record, std::vector<std::string>{"id", "a,b", ""});
  EXPECT_EQ(record, "id,\"a,b\",\r\n");
}

TEST(RecordTextTest, JsonStringsEscapeQuotesBackslashesAndControls) {
  std::string out;
  AppendJsonString(out, std::string("q\"b\\n\nt\t\x01z\xE4\xB8\xAD", 13));
  EXPECT_EQ(out, "\"q\\\"b\\\\n\\nt\\t\\u0001z\xE4\xB8\xAD\"");
  // ESC, DEL and the C1 controls (CSI is U+009B) never reach a terminal raw;
  // the letters around them (U+00A0 and on) stay as they are.
  out.clear();
  AppendJsonString(out, "\x1B[2J\x7F\xC2\x9B" "31m\xC2\x80\xC2\xA0\xC3\xA9");
  EXPECT_EQ(out, "\"\\u001b[2J\\u007f\\u009b31m\\u0080\xC2\xA0\xC3\xA9\"");
}

TEST(RecordTextTest, TsvFieldsCarryNoControlToTheTerminal) {
  const struct {
    std::string field;
    std::string expected;
  } cases[] = {
      {"plain 战地风云™ Björn", "plain 战地风云™ Björn"},
      {"a\tb\r\nc", "a b  c"},  // the separators become blanks, as before
      {"\x1B]0;title\x07\x1B[31mred", "\uFFFD]0;title\uFFFD\uFFFD[31mred"},
      {std::string("nul\0x", 5), "nul\uFFFDx"},
      {"del\x7F", "del\uFFFD"},
      {"csi\xC2\x9B" "31m", "csi\uFFFD31m"},   // U+009B, the C1 CSI
      {"c1 \xC2\x80 \xC2\x9F", "c1 \uFFFD \uFFFD"},
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},  // U+00A0 is a letter's neighbour, no control
      {"raw\x9B" "31m", "raw\uFFFD31m"},  // a bare C1 byte is no UTF-8 either
      {"cut\xE4\xB8", "cut\uFFFD"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendTsvField(out, c.field);
    EXPECT_EQ(out, c.expected) << c.field;
  }
  // A message of several lines keeps its lines and tabs, nothing else.
  std::string lines;
  AppendTerminalText(lines, "Free\tgame\r\nnext\rhidden\n\x1B[2J\xC2\x9B\n");
  EXPECT_EQ(lines, "Free\tgame\nnext\uFFFDhidden\n\uFFFD[2J\uFFFD\n");
}

// The bidirectional embeddings, overrides and isolates become U+FFFD in
// every output for people; the letters of every script, the direction
// marks, symbols and emoji stay.
TEST(RecordTextTest, NoOutputCarriesABidirectionalControl) {
  const std::string kept = "战地风云™ Björn ® 😀 عربى עברית \u200F";
  const struct {
    std::string text;
    std::string shown;  // the same with each control as U+FFFD
  } cases[] = {
      {kept, kept},
      {"Game \u202Egpj.exe", "Game \uFFFDgpj.exe"},
      {"\u202A\u202B\u202C\u202D\u202E", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\u2066a\u2067b\u2068c\u2069", "\uFFFDa\uFFFDb\uFFFDc\uFFFD"},
      {"\u2029\u2065\u206A", "\u2029\u2065\u206A"},  // their neighbours are no such controls
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    AppendTsvField(out, c.text);
    EXPECT_EQ(out, c.shown);
    out.clear();
    AppendCsvField(out, c.text);
    EXPECT_EQ(out, c.shown);
    out.clear();
    AppendTerminalText(out, c.text);
    EXPECT_EQ(out, c.shown);
    out.clear();
    AppendOutputJsonString(out, c.text);
    EXPECT_EQ(out, "\"" + c.shown + "\"");
    // What the program keeps for itself reads back as it was.
    out.clear();
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, "\"" + c.text + "\"");
  }
  // The output JSON escapes the other controls as before.
  std::string out;
  AppendOutputJsonString(out, "\x1B[2J\xC2\x9B\t\u202E\"");
  EXPECT_EQ(out, "\"\\u001b[2J\\u009b\\t\uFFFD\\\"\"");
}

TEST(RecordTextTest, JsonStringsReadBackAsWritten) {
  for (const std::string& text : {std::string(), std::string("q\"b\\n\nt\t\x01z\xE4\xB8\xAD", 13), std::string("\x1F\r/")}) {
    std::string written = "x";  // the string starts past other text
    AppendJsonString(written, text);
    written += ",";
    std::size_t at = 1;
    std::string read;
    ASSERT_TRUE(ReadJsonString(written, at, read)) << written;
    EXPECT_EQ(read, text);
    EXPECT_EQ(at, written.size() - 1);
  }
}

TEST(RecordTextTest, JsonStringsOfOtherWritersAndBrokenOnes) {
  struct Case {
    std::string_view json;
    bool ok;
    std::string_view text;
  };
  const Case cases[] = {
      {R"("\u4E2D\/\b\f")", true, "\xE4\xB8\xAD/\b\f"},
      {R"("\uD83D\uDE00")", true, "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {R"("\uD83Dx")", true, "\xEF\xBF\xBDx"},          // half a pair stands for U+FFFD
      {R"("open)", false, ""},
      {R"("\u12")", false, ""},
      {R"("\x")", false, ""},
      {R"("ends in \)", false, ""},
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    std::string read;
    EXPECT_EQ(ReadJsonString(c.json, at, read), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(read, c.text) << c.json;
    }
  }
}

}  // namespace
}  // namespace qlm
