#include "support/record_text.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace qlm
