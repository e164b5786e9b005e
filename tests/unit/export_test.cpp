// The export of the selected games: the records, the CSV read back by a
// CSV reader of the test's own, the JSON read back by JsonDocument, and the
// file written whole or not at all.
#include "reports/export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/json_document.h"
#include "support/record_text.h"
#include "test_support.h"
#include "window/memory_toolkit.h"
#include "support/region_table.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// RFC 4180 as a spreadsheet reads it: fields separated by ",", records by
// CRLF (or LF); a field in double quotes may hold commas, line breaks and
// doubled quotes. False for a quote that is never closed or text after a
// closing quote.
bool ReadCsv(std::string_view text, std::vector<std::vector<std::string>>& records) {
  records.clear();
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  bool afterQuote = false;
  bool fieldStarted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
        afterQuote = true;
      }
      continue;
    }
    if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      afterQuote = false;
      fieldStarted = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
      if (c == '\r') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      afterQuote = false;
      fieldStarted = false;
    } else if (afterQuote) {
      return false;
    } else if (c == '"' && field.empty()) {
      quoted = true;
      fieldStarted = true;
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (quoted) return false;
  if (fieldStarted || !field.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return true;
}

TEST(CsvReader, ReadsWhatTheWriterQuotes) {
  // The reader itself, on the awkward fields, before it judges the export.
  const std::vector<std::string> fields = {"plain", "a,b", "say \"hi\"", "two\r\nlines", "", " padded "};
  std::string text;
  AppendCsvRecord(text, fields);
  AppendCsvRecord(text, fields);
  std::vector<std::vector<std::string>> records;
  ASSERT_TRUE(ReadCsv(text, records));
  EXPECT_THAT(records, ElementsAre(fields, fields));
  EXPECT_FALSE(ReadCsv("\"open", records));
  EXPECT_FALSE(ReadCsv("\"a\"b\r\n", records));
}

int RegionOf(std::string_view country) {
  const RegionInfo* region = RegionByCountry(country);
  return region != nullptr ? region->index : 0;
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const RegionInfo& region : RegionTable()) ui_.SetText(region.rateBox, "1");
    ui_.SetText(RegionByIndex(RegionOf("TW"))->rateBox, "4.43");
    ui_.SetText(RegionByIndex(RegionOf("KR"))->rateBox, "0");
    // Names a spreadsheet trips over: commas, quotes, a line break, Chinese.
    ui_.List().AppendRows(std::vector<RowTexts>{
        {"A", "", "Alpha, \"Deluxe\"", "阿尔法\n豪华版"},
        {"B", "", "Beta", "贝塔"},
        {"C", "", "Gamma", ""},
    });
    table_.File("A", RegionOf("TW"), "59.99", kFiled);
    table_.File("A", RegionOf("HK"), "14.2", kFiled);
    table_.File("A", RegionOf("KR"), "1000", kFiled);
    table_.File("A", RegionOf("JP"), "13.54", kFiled);  // the same CNY as TW: ranked after it
    table_.File("A", RegionOf("SG"), "0", kFiled);      // listed without a price
    table_.File("B", RegionOf("TW"), "1", kFiled);
  }

  std::vector<ExportRecord> RecordsOf(std::vector<int> rows) {
    ui_.List().SetSelectedRows(rows);
    return BuildExportRecords(table_, SelectedGames(ui_), ReadRateBoxes(ui_));
  }

  static constexpr std::int64_t kFiled = 1765535465;  // 2025-12-12T10:31:05Z
  MemoryToolkit ui_;
  PriceTable table_;
  test::TempDir dir_;
};

TEST_F(ExportTest, RecordsPerGameAndRegionWithRanks) {
  const std::vector<ExportRecord> records = RecordsOf({0, 1});
  ASSERT_EQ(records.size(), 2u * kRegionCount);
  const auto at = [&](std::size_t game, std::string_view country) -> const ExportRecord& {
    return records[game * kRegionCount + static_cast<std::size_t>(RegionOf(country) - 1)];
  };
  const ExportRecord& tw = at(0, "TW");
  EXPECT_EQ(tw.offerId, "A");
  EXPECT_EQ(tw.englishName, "Alpha, \"Deluxe\"");
  EXPECT_EQ(tw.displayName, "阿尔法\n豪华版");
  EXPECT_EQ(tw.countryCode, "TW");
  EXPECT_EQ(tw.currency, "TWD");
  EXPECT_EQ(tw.priceText, "59.99");
  EXPECT_EQ(tw.rateText, "4.43");
  EXPECT_EQ(tw.cnyText, "13.54");
  EXPECT_EQ(tw.timeUtc, "2025-12-12T10:31:05Z");

  struct RankCase {
    std::size_t game;
    const char* country;
    const char* cny;
    int rank;
  };
  const RankCase cases[] = {
      {0, "JP", "13.54", 2},   // equal to TW, after it in region order
      {0, "TW", "13.54", 1},
      {0, "HK", "14.2", 3},
      {0, "KR", "无汇率", 0},  // no rate: no rank
      {0, "SG", "0", 0},       // listed without a price
      {0, "US", "", 0},        // never listed: no CNY text, no time
      {1, "TW", "0.23", 1},
  };
  for (const RankCase& c : cases) {
    EXPECT_EQ(at(c.game, c.country).cnyText, c.cny) << c.country;
    EXPECT_EQ(at(c.game, c.country).rank, c.rank) << c.country;
  }
  EXPECT_EQ(at(0, "US").timeUtc, "");
}

TEST_F(ExportTest, CsvReadsBackFieldForField) {
  const std::vector<ExportRecord> records = RecordsOf({0, 1});
  const std::string csv = ExportCsv(records);
  ASSERT_THAT(csv, StartsWith(std::string(kUtf8Bom)));
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(ReadCsv(std::string_view(csv).substr(kUtf8Bom.size()), rows));
  ASSERT_EQ(rows.size(), records.size() + 1);
  EXPECT_THAT(rows[0], ElementsAreArray(ExportColumnNames()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ExportRecord& r = records[i];
    const std::vector<std::string> expected = {
        r.offerId,  r.englishName, r.displayName, r.countryCode, r.currency,
        r.priceText, r.rateText,   r.cnyText,     r.rank > 0 ? std::to_string(r.rank) : "", r.timeUtc};
    EXPECT_EQ(rows[i + 1], expected) << "record " << i;
  }
}

// The records of a CSV file as Python's csv module reads it (the reader that
// pandas and many scripts build on), each field as the UTF-8 bytes it gave.
std::vector<std::vector<std::string>> ReadCsvWithPython(const std::filesystem::path& file) {
  // Each field goes back as hex, so no byte of it can upset the way back.
  const std::string command =
      "'" QLM_PYTHON3 "' -c 'import csv, sys\n"
      "for row in csv.reader(open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\")):\n"
      "    print(\",\".join(f.encode(\"utf-8\").hex() for f in row))' '" +
      file.string() + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  std::vector<std::vector<std::string>> records;
  std::size_t lineStart = 0;
  for (std::size_t end; (end = out.find('\n', lineStart)) != std::string::npos; lineStart = end + 1) {
    std::vector<std::string>& record = records.emplace_back();
    const std::string_view line(out.data() + lineStart, end - lineStart);
    std::size_t fieldStart = 0;
    while (true) {
      const std::size_t comma = line.find(',', fieldStart);
      const std::string_view hex = line.substr(fieldStart, comma == std::string_view::npos ? comma : comma - fieldStart);
      std::string& field = record.emplace_back();
      for (std::size_t k = 0; k + 1 < hex.size(); k += 2) field += static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16));
      if (comma == std::string_view::npos) break;
      fieldStart = comma + 1;
    }
  }
  return records;
}

TEST_F(ExportTest, WhatASpreadsheetWouldRunArrivesAsText) {
  // Names and price texts come from servers; those a spreadsheet would take
  // for a formula get an apostrophe, plain numbers stay numbers.
  ui_.List().AppendRows(std::vector<RowTexts>{{"D", "", "=cmd|' /C calc'!A0", "@SUM(1+1)*cmd|' /C calc'!A0"},
                                              {"E", "", "-2+3", "\t=1+1"}});
  table_.File("D", RegionOf("TW"), "-5", kFiled);
  table_.File("D", RegionOf("HK"), "+1e2", kFiled);
  table_.File("D", RegionOf("US"), "=1+1", kFiled);
  table_.File("E", RegionOf("TW"), "\r-1", kFiled);
  const std::vector<ExportRecord> records = RecordsOf({3, 4});
  const std::filesystem::path file = dir_ / "prices.csv";
  test::WriteFileBytes(file, ExportCsv(records));

  const std::vector<std::vector<std::string>> rows = ReadCsvWithPython(file);
  ASSERT_EQ(rows.size(), records.size() + 1);
  EXPECT_THAT(rows[0], ElementsAreArray(ExportColumnNames()));
  const auto row = [&](std::string_view offer, std::string_view country) -> const std::vector<std::string>& {
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].offerId == offer && records[i].countryCode == country) return rows[i + 1];
    }
    ADD_FAILURE() << offer << " " << country;
    return rows[0];
  };
  EXPECT_EQ(row("D", "TW")[1], "'=cmd|' /C calc'!A0");
  EXPECT_EQ(row("D", "TW")[2], "'@SUM(1+1)*cmd|' /C calc'!A0");
  EXPECT_EQ(row("D", "TW")[5], "-5");
  EXPECT_EQ(row("D", "HK")[5], "+1e2");
  EXPECT_EQ(row("D", "US")[5], "'=1+1");
  EXPECT_EQ(row("E", "TW")[1], "'-2+3");
  EXPECT_EQ(row("E", "TW")[2], "'\t=1+1");
  EXPECT_EQ(row("E", "TW")[5], "\uFFFD-1");  // a lone CR is no letter, and no formula is left
  // Over the whole file: no field a spreadsheet would evaluate.
  for (const std::vector<std::string>& fields : rows) {
    for (const std::string& field : fields) {
      const bool formulaStart = !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
      EXPECT_TRUE(!formulaStart || IsPlainNumber(field)) << field;
    }
  }
}

// Names and price texts from servers reach neither file with a control a
// terminal obeys nor with a bidirectional control; letters stay.
TEST_F(ExportTest, NoControlOrBidirectionalControlReachesTheFiles) {
  ui_.List().AppendRows(std::vector<RowTexts>{{"D", "", "Evil\x1B[2J\a\x7F\b\r", "游戏\u202Egpj.exe™ عربى"}});
  table_.File("D", RegionOf("TW"), "\x1B]0;PWNED\x07\x1B[2J12\xC2\x9B", kFiled);
  const std::vector<ExportRecord> records = RecordsOf({3});
  const std::string csv = ExportCsv(records);
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(ReadCsv(std::string_view(csv).substr(kUtf8Bom.size()), rows));
  ASSERT_EQ(rows.size(), records.size() + 1);
  EXPECT_EQ(rows[1][1], "Evil\uFFFD[2J\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(rows[1][2], "游戏\uFFFDgpj.exe™ عربى");
  EXPECT_EQ(rows[1][5], "\uFFFD]0;PWNED\uFFFD\uFFFD[2J12\uFFFD");

  JsonDocument doc;
  const std::string json = ExportJson(records, ReadRateBoxes(ui_));
  ASSERT_TRUE(doc.LoadText(json));
  EXPECT_EQ(doc.GetText("records[0].displayName", nullptr, nullptr, true), "游戏\uFFFDgpj.exe™ عربى");
  EXPECT_THAT(json, HasSubstr(R"("priceText":"\u001b]0;PWNED\u0007\u001b[2J12\u009b")"));  // escaped, as before
  for (const std::string& file : {csv, json}) {
    for (std::size_t i = 0; i < file.size(); ++i) {
      const auto byte = static_cast<unsigned char>(file[i]);
      EXPECT_TRUE(byte >= 0x20 || byte == '\n' || (byte == '\r' && file[i + 1] == '\n')) << i;
      EXPECT_NE(byte, 0x7F) << i;
    }
    EXPECT_EQ(file.find("\xC2\x9B"), std::string::npos);
    EXPECT_EQ(file.find("\u202E"), std::string::npos);
  }
}

TEST_F(ExportTest, JsonReadsBackWithRatesAndTheirProvenance) {
  const std::vector<ExportRecord> records = RecordsOf({0});
  RateSet rates = ReadRateBoxes(ui_);
  for (Rate& rate : rates.rates) rate.provenance = "手动输入";
  rates[0].provenance = "IP138, 2026-12-12 10:31";
  JsonDocument doc;
  ASSERT_TRUE(doc.LoadText(ExportJson(records, rates)));
  EXPECT_EQ(doc.MemberCount("records"), kRegionCount);
  EXPECT_EQ(doc.GetText("records[0].englishName", nullptr, nullptr, true), "Alpha, \"Deluxe\"");
  EXPECT_EQ(doc.GetText("records[0].displayName", nullptr, nullptr, true), "阿尔法\n豪华版");
  EXPECT_EQ(doc.GetText("records[0].cnyText", nullptr, nullptr, true), "13.54");
  JsonNodeType type = JsonNodeType::Raw;
  EXPECT_EQ(doc.GetText("records[0].rank", &type), "1");
  EXPECT_EQ(type, JsonNodeType::Number);
  EXPECT_EQ(doc.GetText("records[2].rank", &type), "null");  // KR: no rate
  EXPECT_EQ(type, JsonNodeType::Null);
  EXPECT_EQ(doc.MemberCount("rates"), kRegionCount);
  EXPECT_EQ(doc.GetText("rates[0].rateText", nullptr, nullptr, true), "4.43");
  EXPECT_EQ(doc.GetText("rates[0].provenance", nullptr, nullptr, true), "IP138, 2026-12-12 10:31");
  EXPECT_EQ(doc.GetText("rates[23].currency", nullptr, nullptr, true), "UYU");
  EXPECT_EQ(doc.GetText("rates[23].provenance", nullptr, nullptr, true), "手动输入");
  // A provenance not known is an empty text.
  ASSERT_TRUE(doc.LoadText(ExportJson(records, ReadRateBoxes(ui_))));
  EXPECT_EQ(doc.GetText("rates[0].provenance", nullptr, nullptr, true), "");
}

TEST_F(ExportTest, MenuItemWritesTheFormatOfTheEnding) {
  ui_.List().SetSelectedRows(std::vector<int>{0, 2});
  const std::filesystem::path csv = dir_ / "prices.CSV";
  const std::filesystem::path json = dir_ / "prices.Json";
  const std::filesystem::path other = dir_ / "prices.txt";
  for (const auto& path : {csv, json, other}) ui_.SetNextSavePath(path.string());
  for (int i = 0; i < 3; ++i) ExportSelectedGames(table_, ui_, ReadRateBoxes(ui_));
  // Each file written is named, with what it holds.
  std::vector<ShownMessage> written;
  for (const auto& path : {csv, json, other}) {
    written.push_back({"提示", "已导出 2 个游戏的价格 (48 条记录) 到:\r\n" + path.string()});
  }
  EXPECT_EQ(ui_.Messages(), written);
  ui_.ClearMessages();
  ASSERT_EQ(ui_.SaveDialogsShown().size(), 3u);
  EXPECT_EQ(ui_.SaveDialogsShown()[0],
            (SaveFileRequest{"导出选中游戏", "quillmarsh-prices.csv", {"CSV (*.csv)", "JSON (*.json)"}}));
  const std::string expectedCsv = ExportCsv(RecordsOf({0, 2}));
  EXPECT_EQ(test::ReadFileBytes(csv), expectedCsv);
  EXPECT_EQ(test::ReadFileBytes(other), expectedCsv) << "any other ending gets CSV";
  EXPECT_THAT(test::ReadFileBytes(json), StartsWith("{\"records\":["));

  // Cancelled: nothing written, nothing said.
  ExportSelectedGames(table_, ui_, ReadRateBoxes(ui_));
  EXPECT_THAT(ui_.Messages(), IsEmpty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 3);
}

TEST_F(ExportTest, FailedWriteSaysSoAndLeavesNoFile) {
  ui_.List().SetSelectedRows(std::vector<int>{0});
  const std::filesystem::path readOnly = dir_ / "read-only";
  const std::filesystem::path taken = dir_ / "taken";
  std::filesystem::create_directory(readOnly);
  std::filesystem::create_directories(taken / "inside");
  test::WriteFileBytes(dir_ / "a-file", "x");
  struct FailCase {
    const char* what;
    std::filesystem::path target;
    bool needsPermissions;
  };
  const FailCase cases[] = {
      {"a read-only folder", readOnly / "out.csv", true},
      {"a folder that is a file", dir_ / "a-file" / "out.csv", false},
      // The data is written beside it first; the rename over a folder fails.
      {"a name that is a folder", taken, false},
  };
  ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
  for (const FailCase& c : cases) {
    if (c.needsPermissions && geteuid() == 0) continue;  // root writes there anyway
    ui_.ClearMessages();
    ui_.SetNextSavePath(c.target.string());
    ExportSelectedGames(table_, ui_, ReadRateBoxes(ui_));
    EXPECT_THAT(ui_.Messages(), ElementsAre(ShownMessage{"提示", "导出失败, 文件没有写入: " + c.target.string()}))
        << c.what;
  }
  chmod(readOnly.c_str(), 0755);
  // Nothing but what the test made: no export, no temporary file.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    names.push_back(std::filesystem::relative(entry.path(), dir_.path()).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("a-file", "read-only", "taken", "taken/inside"));
}

TEST_F(ExportTest, MessagesWhenThereIsNothingToExport) {
  ExportSelectedGames(table_, ui_, ReadRateBoxes(ui_));
  ui_.List().SetSelectedRows(std::vector<int>{2});
  ExportSelectedGames(table_, ui_, ReadRateBoxes(ui_));
  EXPECT_THAT(ui_.Messages(), ElementsAre(ShownMessage{"提示", std::string(kNothingSelectedText)},
                                          ShownMessage{"提示", std::string(kNothingQueriedText)}));
  EXPECT_THAT(ui_.SaveDialogsShown(), IsEmpty());
}

}  // namespace
}  // namespace qlm
