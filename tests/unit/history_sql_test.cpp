// The history file as SQL users see it: its schema holds nothing an older
// SQLite cannot read in its views, the example queries of docs/history.md
// answer what they say on a filled file, and Python's sqlite3 module reads
// the views.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "history/history_database.h"
#include "test_support.h"

namespace qlm {
namespace {

using test::TempDir;

// 2026-11-30 10:00, 2026-12-01 09:00 and 20:00, 2026-12-02 08:00 (UTC).
constexpr std::int64_t kRun1 = 1796032800;
constexpr std::int64_t kRun2 = 1796115600;
constexpr std::int64_t kRun3 = 1796155200;
constexpr std::int64_t kRun4 = 1796198400;
const std::string kGameA = "Origin.OFR.50.0000001";
const std::string kGameB = "DR:225064100";
const std::string kGameC = "OFB-EAST:109552444";

PriceObservation At(std::int64_t time, const std::string& offer, const std::string& country, std::string price,
                    std::string cny) {
  const std::string currency = country == "TW" ? "TWD" : country == "HK" ? "HKD" : "USD";
  return {time, offer, country, currency, std::move(price), cny == "无汇率" ? "0" : "4.43", std::move(cny)};
}

// Four runs of three games in TW, HK and US, with a price of 0 (listed
// without a price), a yuan text of 无汇率 and regions missing from runs.
std::vector<std::vector<PriceObservation>> Runs() {
  return {
      {At(kRun1, kGameA, "TW", "59.99", "13.54"), At(kRun1, kGameA, "HK", "70", "63.64"), At(kRun1, kGameA, "US", "9.99", "71.36"),
       At(kRun1, kGameB, "TW", "100", "22.57"), At(kRun1, kGameB, "HK", "0", "0"), At(kRun1, kGameB, "US", "19.99", "142.79")},
      {At(kRun2, kGameA, "TW", "49.99", "11.28"), At(kRun2, kGameA, "HK", "70", "63.64"), At(kRun2, kGameA, "US", "9.99", "71.36"),
       At(kRun2, kGameB, "TW", "100", "22.57"), At(kRun2, kGameB, "US", "19.99", "142.79")},
      {At(kRun3, kGameA, "TW", "39.99", "9.03"), At(kRun3, kGameA, "HK", "60", "54.55"), At(kRun3, kGameA, "US", "9.99", "无汇率"),
       At(kRun3, kGameB, "TW", "90", "20.32"), At(kRun3, kGameB, "HK", "55", "50")},
      {At(kRun4, kGameA, "TW", "59.99", "13.54"), At(kRun4, kGameA, "HK", "80", "72.73"), At(kRun4, kGameA, "US", "7.99", "57.07"),
       At(kRun4, kGameB, "TW", "80", "18.06"), At(kRun4, kGameB, "HK", "15", "13.64"), At(kRun4, kGameB, "US", "14.99", "107.07"),
       At(kRun4, kGameC, "TW", "1", "0.23")},
  };
}

class HistorySqlTest : public ::testing::Test {
 protected:
  HistorySqlTest() {
    HistoryDatabase db(File());
    for (const auto& run : Runs()) EXPECT_TRUE(db.RecordPrices(run)) << db.FailureMessage();
  }
  std::filesystem::path File() const { return dir_ / "QLM.sqlite"; }

  // The rows of `sql`, each row's columns as text joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    EXPECT_EQ(prepared, SQLITE_OK) << sqlite3_errmsg(db) << "\n" << sql;
    while (prepared == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const unsigned char* text = sqlite3_column_text(statement, column);
        row += (column > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  TempDir dir_;
};

// The ```sql blocks of docs/history.md, in order.
std::vector<std::string> DocumentedQueries() {
  std::ifstream in(std::filesystem::path(QLM_DOCS_DIR) / "history.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  std::vector<std::string> queries;
  for (std::size_t at = doc.find("```sql\n"); at != std::string::npos; at = doc.find("```sql\n", at)) {
    at += 7;
    const std::size_t end = doc.find("```", at);
    queries.push_back(doc.substr(at, end - at));
    at = end + 3;
  }
  return queries;
}

TEST_F(HistorySqlTest, TheViewsAreWrittenInSqlThatSqlite37Reads) {
  // What SQLite added after 3.7: JSON and its operators, column lists of
  // views, common table expressions, window functions, printf/format, iif,
  // RETURNING, STRICT and generated columns, NULLS FIRST/LAST, UPSERT.
  const char* newer[] = {"->", "json", "create view price_observation (", "create view latest_price (", "with ",
                         " over", "filter (", "printf", "format(", "iif(", "returning", "strict", "generated",
                         "nulls ", "on conflict", "instr("};
  const std::vector<std::string> schema = Rows("SELECT type || ' ' || name || ': ' || lower(sql) FROM sqlite_master WHERE sql IS NOT NULL");
  ASSERT_FALSE(schema.empty());
  for (const std::string& object : schema) {
    for (const char* construct : newer) {
      EXPECT_EQ(object.find(construct), std::string::npos) << construct << " in " << object;
    }
    // WITHOUT ROWID (3.8.2) only for the one table that needs it.
    if (!object.starts_with("table observation:")) {
      EXPECT_EQ(object.find("without rowid"), std::string::npos) << object;
    }
  }
  EXPECT_EQ(Rows("SELECT count(*) FROM sqlite_master WHERE type = 'view'"), std::vector<std::string>{"2"});
}

TEST_F(HistorySqlTest, TheDocumentedQueriesAnswerWhatTheySay) {
  const std::vector<std::string> queries = DocumentedQueries();
  ASSERT_EQ(queries.size(), 3u);
  // The cheapest region of each game, query by query (free and unpriced
  // regions and 无汇率 left out).
  EXPECT_EQ(Rows(queries[0]), (std::vector<std::string>{
                                  "DR:225064100|2026-11-30 10:00|台湾|22.57|100|TWD",
                                  "DR:225064100|2026-12-01 09:00|台湾|22.57|100|TWD",
                                  "DR:225064100|2026-12-01 20:00|台湾|20.32|90|TWD",
                                  "DR:225064100|2026-12-02 08:00|香港|13.64|15|HKD",
                                  "OFB-EAST:109552444|2026-12-02 08:00|台湾|0.23|1|TWD",
                                  "Origin.OFR.50.0000001|2026-11-30 10:00|台湾|13.54|59.99|TWD",
                                  "Origin.OFR.50.0000001|2026-12-01 09:00|台湾|11.28|49.99|TWD",
                                  "Origin.OFR.50.0000001|2026-12-01 20:00|台湾|9.03|39.99|TWD",
                                  "Origin.OFR.50.0000001|2026-12-02 08:00|台湾|13.54|59.99|TWD",
                              }));
  // The all-time low of one game per region, in the window's order.
  EXPECT_EQ(Rows(queries[1]), (std::vector<std::string>{
                                  "台湾|TWD|39.99|39.99|9.03|2026-12-01",
                                  "香港|HKD|60.0|60|54.55|2026-12-01",
                                  "美元区|USD|7.99|7.99|57.07|2026-12-02",
                              }));
  // Two games on 2026-12-01: each one's last price of the day; US is left
  // out (A's last US price that day had no rate), so is nothing else.
  EXPECT_EQ(Rows(queries[2]), (std::vector<std::string>{"台湾|29.35", "香港|104.55"}));
}

TEST_F(HistorySqlTest, PythonReadsTheViews) {
  // Another program reads while ours holds the file open, as a user would.
  HistoryDatabase open(File());
  ASSERT_TRUE(open.IsOpen());
  const std::string command = "PYTHONIOENCODING=utf-8 '" QLM_PYTHON3 "' '" QLM_HISTORY_VIEWS_SCRIPT "' '" + File().string() + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << out;

  // price_observation: every observation, its texts as kept.
  std::string expected;
  std::vector<PriceObservation> all;
  for (const auto& run : Runs()) all.insert(all.end(), run.begin(), run.end());
  std::stable_sort(all.begin(), all.end(), [](const PriceObservation& a, const PriceObservation& b) {
    return std::tie(a.offerId, a.timeUtc, a.countryCode) < std::tie(b.offerId, b.timeUtc, b.countryCode);
  });
  for (const PriceObservation& o : all) {
    expected += std::to_string(o.timeUtc) + "\t'" + o.offerId + "'\t'" + o.countryCode + "'\t'" + o.currency + "'\t'" +
                o.priceText + "'\t'" + o.rateText + "'\t'" + o.cnyText + "'\t'" + FormatUtcTimestamp(o.timeUtc) + "'\n";
  }
  expected += "--\n";
  // latest_price: the last run's prices, texts and numbers.
  expected +=
      "'DR:225064100'\t'HK'\t'HKD'\t'2026-12-02T08:00:00Z'\t'15'\t15.0\t'4.43'\t4.43\t'13.64'\t13.64\n"
      "'DR:225064100'\t'TW'\t'TWD'\t'2026-12-02T08:00:00Z'\t'80'\t80.0\t'4.43'\t4.43\t'18.06'\t18.06\n"
      "'DR:225064100'\t'US'\t'USD'\t'2026-12-02T08:00:00Z'\t'14.99'\t14.99\t'4.43'\t4.43\t'107.07'\t107.07\n"
      "'OFB-EAST:109552444'\t'TW'\t'TWD'\t'2026-12-02T08:00:00Z'\t'1'\t1.0\t'4.43'\t4.43\t'0.23'\t0.23\n"
      "'Origin.OFR.50.0000001'\t'HK'\t'HKD'\t'2026-12-02T08:00:00Z'\t'80'\t80.0\t'4.43'\t4.43\t'72.73'\t72.73\n"
      "'Origin.OFR.50.0000001'\t'TW'\t'TWD'\t'2026-12-02T08:00:00Z'\t'59.99'\t59.99\t'4.43'\t4.43\t'13.54'\t13.54\n"
      "'Origin.OFR.50.0000001'\t'US'\t'USD'\t'2026-12-02T08:00:00Z'\t'7.99'\t7.99\t'4.43'\t4.43\t'57.07'\t57.07\n"
      "--\n";
  EXPECT_EQ(out, expected);
}

TEST_F(HistorySqlTest, TheNumbersAreTheTextsReadAsTheProgramReadsThem) {
  EXPECT_EQ(Rows("SELECT price_text, quote(price), rate_text, quote(rate), cny_text, quote(cny) FROM observation"
                 " WHERE offer_id = '" + kGameA + "' AND country = 'US' ORDER BY run_id"),
            (std::vector<std::string>{"9.99|9.99|4.43|4.43|71.36|71.36", "9.99|9.99|4.43|4.43|71.36|71.36",
                                      "9.99|9.99|0|0.0|无汇率|NULL", "7.99|7.99|4.43|4.43|57.07|57.07"}));
  EXPECT_EQ(Rows("SELECT quote(price) FROM observation WHERE offer_id = '" + kGameB + "' AND country = 'HK' ORDER BY run_id"),
            (std::vector<std::string>{"0.0", "55.0", "15.0"}));
  // Sums and orders need no casts.
  EXPECT_EQ(Rows("SELECT round(sum(cny), 2) FROM observation WHERE offer_id = '" + kGameA + "' AND country = 'TW'"),
            std::vector<std::string>{"47.39"});
}

}  // namespace
}  // namespace qlm
