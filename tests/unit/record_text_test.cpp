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
      {"cr\r", "\"cr\r\""},
      {" padded ", "\" padded \""},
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
