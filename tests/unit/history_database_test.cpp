// The history database on real files in a temporary folder: what is kept
// comes back, old files are upgraded, newer ones and files that are no
// database are refused, a lock held by another connection ends in a bounded
// failure, and pruning deletes only what is older.
#include "history/history_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "history/pending_writes.h"
#include "quota_vfs.h"
#include "support/record_text.h"
#include "test_support.h"

namespace qlm {
namespace {

using test::TempDir;

// Kept short so that each case where another connection holds the lock ends in a Busy failure
// within a fraction of a second instead of waiting long.
constexpr std::chrono::milliseconds kShortBusyTimeout{100};

}  // namespace

// Readable failures: the fields, not the bytes.
void PrintTo(const PriceObservation& o, std::ostream* out) {
  *out << '{' << o.timeUtc << ' ' << o.offerId << ' ' << o.countryCode << ' ' << o.currency << " \"" << o.priceText
       << "\" \"" << o.rateText << "\" \"" << o.cnyText << "\"}";
}
// Both printers are declared in qlm itself, the namespace of the printed types, rather than in the
// unnamed namespace, so that gtest's argument-dependent lookup finds them when an EXPECT_EQ on an
// observation or a rate save fails.
void PrintTo(const RateSave& save, std::ostream* out) {
  *out << '{' << save.timeUtc << ' ' << save.provider;
  // Every rate is printed quoted, so an empty rate still shows as "" and the positions of the
  // regions stay countable in a failure message.
  for (const std::string& rate : save.rates) *out << " \"" << rate << '"';
  *out << '}';
}

namespace {

// Fixes currency, rate text and CNY text, so the tests vary only time, offer, country and price;
// the braces follow the field order timeUtc, offerId, countryCode, currency, priceText, rateText,
// cnyText that PrintTo prints.
PriceObservation Observation(std::int64_t time, std::string offer, std::string country, std::string price) {
  return {time, std::move(offer), std::move(country), "CUR", std::move(price), "4.43", "13.54"};
}

// A second connection to the file, as another program would hold it.
class RawConnection {
 public:
  // Opened with sqlite3_open's defaults (read and write, creating the file) and no busy timeout,
  // so its statements fail at once with SQLITE_BUSY instead of waiting for a lock the database
  // under test holds.
  explicit RawConnection(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
  ~RawConnection() { sqlite3_close(db_); }
  // sqlite3_exec runs every statement of a semicolon-separated script in turn and returns the
  // first error code; an empty script returns SQLITE_OK, which the "nothing changed" edit case
  // depends on.
  int Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // Column `column` of the rows of `sql`, joined by "|".
  std::string Text(const std::string& sql, int column = 0) {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    // A statement that cannot be prepared, such as one naming a missing table, gives a marker text
    // that no expected value equals, so the comparison fails visibly.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return "(not prepared)";
    for (int row = 0; sqlite3_step(statement) == SQLITE_ROW; ++row) {
      // A NULL column gives a null pointer, read as an empty string; a test that must tell NULL
      // from '' asks SQL for quote(...) instead.
      const unsigned char* value = sqlite3_column_text(statement, column);
      text += (row > 0 ? "|" : "") + std::string(value ? reinterpret_cast<const char*>(value) : "");
    }
    // The statement is finalized before returning, so the destructor's sqlite3_close finds no
    // statement still open on the connection.
    sqlite3_finalize(statement);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Each test gets a fresh temporary folder, so File() never holds a database from an earlier test.
class HistoryDatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir_ / "QLM.sqlite"; }
  TempDir dir_;
};

// Two connections in turn: the first keeps data and closes at the end of its block, the second
// reads it back, so what is checked is what reached the file.
TEST_F(HistoryDatabaseTest, KeepsObservationsAndRateSavesAcrossConnections) {
  {
    HistoryDatabase db(File());
    ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
    // A newly made file is at once at the current schema version.
    EXPECT_EQ(db.SchemaVersion(), kHistorySchemaVersion);
    // Texts go in as bound values: quotes and SQL stay data.
    const std::vector<PriceObservation> first = {Observation(200, "A", "TW", "59.99"), Observation(200, "A", "HK", "70"),
                                                 Observation(200, "O'B\"; DROP TABLE price_observation;--", "TW", "1")};
    // Time 100 is recorded after time 200, so the later checks can tell ordering by time from
    // ordering by recording.
    const std::vector<PriceObservation> later = {Observation(100, "A", "TW", "49.99"), Observation(300, "B", "TW", "9")};
    ASSERT_TRUE(db.RecordPrices(first));
    ASSERT_TRUE(db.RecordPrices(later));
    // An empty batch is accepted and reported as success.
    ASSERT_TRUE(db.RecordPrices({}));

    // The braces value-initialize the fixed-size array of rates to empty strings; the loop then
    // sets each rate to the text of its index, so rates[23] reads "23" later.
    RateSave save{500, "IP138", {}};
    for (std::size_t k = 0; k < save.rates.size(); ++k) save.rates[k] = std::to_string(k);
    ASSERT_TRUE(db.RecordRateSave(save));
    // The second save is recorded later but carries an earlier time (400 against 500); the
    // newest-first check below shows the saves come back ordered by their time, not by when they
    // were kept.
    save.timeUtc = 400;
    save.provider = "123CHA";
    ASSERT_TRUE(db.RecordRateSave(save));
  }
  // Every connection is closed here, yet a new one reads "wal": WAL mode is stored in the file and
  // outlives the connection that set it.
  EXPECT_EQ(RawConnection(File()).Text("PRAGMA journal_mode"), "wal");

  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  // Oldest first; one time in the order recorded.
  const auto all = db.Observations("A");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0], Observation(100, "A", "TW", "49.99"));
  EXPECT_EQ((*all)[1], Observation(200, "A", "TW", "59.99"));
  EXPECT_EQ((*all)[2], Observation(200, "A", "HK", "70"));
  const auto hk = db.Observations("A", "HK");
  ASSERT_TRUE(hk);
  EXPECT_EQ(*hk, std::vector<PriceObservation>{Observation(200, "A", "HK", "70")});
  // The offer id holding quotes and SQL is found as one ordinary row, and the table it names is
  // still there.
  EXPECT_EQ(db.Observations("O'B\"; DROP TABLE price_observation;--")->size(), 1u);
  EXPECT_TRUE(db.Observations("a")->empty());  // ids are compared exactly
  EXPECT_TRUE(db.Observations("A", "US")->empty());

  // The latest is the one kept last, whatever the clock said.
  EXPECT_EQ(db.LatestObservation("A", "TW"), Observation(100, "A", "TW", "49.99"));
  // An offer never seen in a region gives nullopt, not a failure.
  EXPECT_EQ(db.LatestObservation("B", "HK"), std::nullopt);
  const std::vector<std::string_view> countries = {"US", "HK", "TW"};
  // LatestObservations answers one optional per asked country, in the order asked, so US, never
  // seen, stays in first place as nullopt.
  EXPECT_EQ(db.LatestObservations("A", countries),
            (std::vector<std::optional<PriceObservation>>{std::nullopt, Observation(200, "A", "HK", "70"),
                                                          Observation(100, "A", "TW", "49.99")}));
  // Lookups that found nothing leave no failure behind.
  EXPECT_EQ(db.Failure(), HistoryFailure::None);

  // Two saves exist; asking for up to ten gives both and asking for one gives only the newest.
  const auto saves = db.LatestRateSaves(10);
  ASSERT_TRUE(saves);
  ASSERT_EQ(saves->size(), 2u);
  EXPECT_EQ((*saves)[0].provider, "IP138");  // newest first
  EXPECT_EQ((*saves)[1].provider, "123CHA");
  EXPECT_EQ((*saves)[0].rates[23], "23");
  EXPECT_EQ(db.LatestRateSaves(1)->size(), 1u);
}

// The HK price of A is kept once, in the first run, then followed by twenty runs without it, each
// also holding a HK row of offer B, so a lookup must skip both A's TW rows and B's HK rows to
// reach it.
TEST_F(HistoryDatabaseTest, TheNewestPriceOfARegionIsFoundBehindManyRunsWithoutIt) {
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  // Run at time 1: the only HK price of A.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(1, "A", "HK", "old"), Observation(1, "A", "TW", "1")}));
  // Twenty runs in which HK did not answer, and another offer in between.
  for (std::int64_t time = 2; time <= 21; ++time) {
    // Each run from time 2 to 21 holds A in TW with its time as price and B in HK.
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(time, "A", "TW", std::to_string(time)),
                                                              Observation(time, "B", "HK", "b")}));
  }
  // JP never had a price, so its answer is nullopt; TW is the newest run's "21".
  const std::vector<std::string_view> countries = {"TW", "HK", "JP"};
  EXPECT_EQ(db.LatestObservations("A", countries),
            (std::vector<std::optional<PriceObservation>>{Observation(21, "A", "TW", "21"), Observation(1, "A", "HK", "old"),
                                                          std::nullopt}));
}

// Four rows at time 7 in one call, A in TW twice.
TEST_F(HistoryDatabaseTest, TwoPricesOfOneRegionAtOneTimeAreBothKept) {
  // As two runs kept in one second would hand them over (and the rows of
  // earlier versions can hold them): the second goes into a run of its own.
  HistoryDatabase db(File());
  // The second A TW row cannot share a run with the first, so it starts run 2; the count of runs
  // below checks exactly that.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(7, "A", "TW", "1"), Observation(7, "A", "HK", "2"),
                                                            Observation(7, "A", "TW", "3"), Observation(7, "B", "TW", "4")}));
  // Both TW prices of A survive, in the order recorded, with HK between them.
  EXPECT_EQ(*db.Observations("A"), (std::vector<PriceObservation>{Observation(7, "A", "TW", "1"), Observation(7, "A", "HK", "2"),
                                                                  Observation(7, "A", "TW", "3")}));
  // The latest TW price is the one recorded last, "3", although both have time 7.
  EXPECT_EQ(db.LatestObservation("A", "TW"), Observation(7, "A", "TW", "3"));
  EXPECT_EQ(db.LatestObservation("A", "HK"), Observation(7, "A", "HK", "2"));
  // Two runs in all: the single call was split once, at the repeated A TW row.
  EXPECT_EQ(RawConnection(File()).Text("SELECT count(*) FROM run"), "2");
}

// Quotes, backslashes, line breaks, tabs, control bytes, non-ASCII text and empty fields go in and
// must come back byte for byte.
TEST_F(HistoryDatabaseTest, TextsThatNeedEscapingComeBackAsKept) {
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  // The third row has an empty country and empty texts.
  const std::vector<PriceObservation> odd = {
      {7, "A", "TW", "TWD", "1\"2\\3", "[\"4\"]", "\u00e9"},
      {7, "A", "HK", "HKD", "line\nbreak\ttab\x01", "4,43", "无汇率"},
      {7, "A", "", "", "", "", ""},
  };
  ASSERT_TRUE(db.RecordPrices(odd));
  EXPECT_EQ(*db.Observations("A"), odd);
  // An empty country code is a filter like any other: it finds only the third row.
  EXPECT_EQ(*db.Observations("A", ""), std::vector<PriceObservation>{odd[2]});
}

TEST_F(HistoryDatabaseTest, RowsChangedByOtherToolsNeverHideOtherRows) {
  // Three runs of A in TW and HK (runs 1 to 3), one of B (run 4), a rate
  // save (run 5); then one edit in plain SQL per case, as a DB browser or
  // the sqlite3 shell would make it.
  auto fill = [](const std::filesystem::path& file) {
    // Runs get ids 1 to 3 for A, 4 for B and 5 for the rate save, in recording order; the SQL
    // edits below name these ids.
    HistoryDatabase db(file);
    for (std::int64_t time : {100, 200, 300}) {
      const std::string price = std::to_string(time / 100);
      // Price texts are "1", "2" and "3" for times 100, 200 and 300, so a history line such as
      // "200 TW 2" names its run.
      ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(time, "A", "TW", price), Observation(time, "A", "HK", price)}));
    }
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(400, "B", "TW", "9")}));
    RateSave save{500, "IP138", {}};
    // Every rate is "4.43", so the save has a rate in each region.
    save.rates.fill("4.43");
    ASSERT_TRUE(db.RecordRateSave(save));
  };
  struct Case {
    const char* name;
    const char* sql;
    const char* history;  // A's observations, "time country price" joined by ", "
    const char* latest;   // A's latest TW and HK prices, "-" for none
  };
  // Expected results per edit: observations of a deleted run vanish with it; a row given only
  // numbers is read back as the text of its number ("12.5"); when text and number disagree the
  // text wins ("3", not "99"); a non-numeric text comes back as is; an unknown country is listed
  // but asked for by no one; a run with no rows or no region table changes nothing.
  const Case cases[] = {
      {"nothing changed", "", "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2, 300 TW 3, 300 HK 3", "3 3"},
      {"a middle observation deleted", "DELETE FROM observation WHERE run_id = 2 AND country = 'TW'",
       "100 TW 1, 100 HK 1, 200 HK 2, 300 TW 3, 300 HK 3", "3 3"},
      {"the newest observation deleted", "DELETE FROM observation WHERE run_id = 3 AND country = 'TW'",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2, 300 HK 3", "2 3"},
      {"the newest run deleted, its observations left behind", "DELETE FROM run WHERE id = 3",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2", "2 2"},
      {"the oldest run and its observations deleted",
       "DELETE FROM observation WHERE run_id = 1; DELETE FROM run WHERE id = 1",
       "200 TW 2, 200 HK 2, 300 TW 3, 300 HK 3", "3 3"},
      {"a run added by hand, texts only",
       "INSERT INTO run (id, time, kind) VALUES (9, 350, 'price');"
       "INSERT INTO observation (run_id, offer_id, country, price_text, rate_text, cny_text) VALUES (9, 'A', 'TW', '7', '1', '7')",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2, 300 TW 3, 300 HK 3, 350 TW 7", "7 3"},
      {"a row added with numbers only",
       "INSERT INTO run (id, time, kind) VALUES (9, 350, 'import');"
       "INSERT INTO observation (run_id, offer_id, country, currency, price, rate, cny) VALUES (9, 'A', 'HK', 'HKD', 12.5, 1, 12.5)",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2, 300 TW 3, 300 HK 3, 350 HK 12.5", "3 12.5"},
      {"a text that is no number", "UPDATE observation SET price_text = 'n/a', price = NULL WHERE run_id = 2 AND country = 'HK'",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK n/a, 300 TW 3, 300 HK 3", "3 3"},
      {"a number changed beside its text", "UPDATE observation SET price = 99 WHERE run_id = 3",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2, 300 TW 3, 300 HK 3", "3 3"},
      {"a run without observations", "INSERT INTO run (id, time, kind) VALUES (9, 900, 'price')",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2, 300 TW 3, 300 HK 3", "3 3"},
      {"a country the program does not know",
       "INSERT INTO observation (run_id, offer_id, country, price_text) VALUES (2, 'A', 'XX', '5')",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2, 200 XX 5, 300 TW 3, 300 HK 3", "3 3"},
      {"the regions deleted", "DELETE FROM region",
       "100 TW 1, 100 HK 1, 200 TW 2, 200 HK 2, 300 TW 3, 300 HK 3", "3 3"},
  };
  // Each case builds its own file in its own folder, so one edit never stacks on another.
  for (const Case& c : cases) {
    TempDir dir;
    const std::filesystem::path file = dir / "QLM.sqlite";
    fill(file);
    // The edit runs while no HistoryDatabase is open; "nothing changed" runs the empty script.
    ASSERT_EQ(RawConnection(file).Exec(c.sql), SQLITE_OK) << c.name;
    HistoryDatabase db(file);
    ASSERT_TRUE(db.IsOpen()) << c.name;
    const auto all = db.Observations("A");
    // A read that fails prints the database's reason beside the case name.
    ASSERT_TRUE(all) << c.name << ": " << db.FailureMessage();
    std::string history;
    for (const PriceObservation& one : *all) {
      // Builds "time country price" entries joined by ", ", e.g. "100 TW 1, 100 HK 1" for the
      // first run.
      history += (history.empty() ? "" : ", ") + std::to_string(one.timeUtc) + " " + one.countryCode + " " + one.priceText;
    }
    EXPECT_EQ(history, c.history) << c.name;
    const std::vector<std::string_view> countries = {"TW", "HK"};
    const auto latest = db.LatestObservations("A", countries);
    ASSERT_TRUE(latest) << c.name;
    std::string latestText;
    // A missing latest price prints "-", so "2 -" would mean TW has "2" and HK has none.
    for (const auto& one : *latest) latestText += (latestText.empty() ? "" : " ") + (one ? one->priceText : "-");
    EXPECT_EQ(latestText, c.latest) << c.name;
    // B and the rate save are untouched by every case.
    EXPECT_EQ(*db.Observations("B"), std::vector<PriceObservation>{Observation(400, "B", "TW", "9")}) << c.name;
    // Exactly the one rate save, run 5, survives every edit.
    ASSERT_EQ(db.LatestRateSaves(5)->size(), 1u) << c.name;
    // An edited file reads with no failure recorded.
    EXPECT_EQ(db.Failure(), HistoryFailure::None) << c.name;
  }
}

TEST_F(HistoryDatabaseTest, RateSavesEditedByOtherToolsReadAsFarAsTheyGo) {
  // This connection stays open while the raw connection edits the file, so the read below goes
  // through a connection opened before the edits.
  HistoryDatabase db(File());
  RateSave save{500, "IP138", {}};
  save.rates.fill("4.43");
  ASSERT_TRUE(db.RecordRateSave(save));
  RawConnection raw(File());
  // Four edits: the HK rate deleted, the KR rate left only as the number 0.25, a rate run with no
  // rates, and a rate for a country no region has.
  ASSERT_EQ(raw.Exec("DELETE FROM rate WHERE country = 'HK';"
                     "UPDATE rate SET rate_text = NULL, rate = 0.25 WHERE country = 'KR';"
                     "INSERT INTO run (time, kind) VALUES (600, 'rate');"  // a save without rates
                     "INSERT INTO rate (run_id, country, rate_text) VALUES (1, 'XX', '1')"),  // no such region
            SQLITE_OK);
  // Only the save at 500 is listed: the run at 600 without any rate row does not count as a save.
  const auto saves = db.LatestRateSaves(5);
  ASSERT_TRUE(saves) << db.FailureMessage();
  ASSERT_EQ(saves->size(), 1u);
  EXPECT_EQ((*saves)[0].timeUtc, 500);
  EXPECT_EQ((*saves)[0].provider, "IP138");
  EXPECT_EQ((*saves)[0].rates[0], "4.43");
  // The deleted HK rate reads as empty, not as a failure.
  EXPECT_EQ((*saves)[0].rates[1], "");  // HK
  // The row with only a number reads as the text of that number.
  EXPECT_EQ((*saves)[0].rates[2], "0.25");
}

// The third batch puts A's US price at time 200 beside the second batch's, and B's HK price at 50,
// before everything else in time.
TEST_F(HistoryDatabaseTest, UpgradesFilesOfEachEarlierVersion) {
  // Two runs of two offers, one of them kept in two transactions at one
  // time, and a price kept out of time order. The first run region by
  // region, as the first program kept it.
  const std::vector<std::vector<PriceObservation>> runs = {
      {Observation(100, "A", "TW", "59.99"), Observation(100, "B", "TW", "9"), Observation(100, "A", "HK", "70")},
      {Observation(200, "A", "TW", "49.99")},
      {Observation(200, "A", "US", "5"), Observation(50, "B", "HK", "1")},
  };
  // Versions 1 and 2 are written directly; 3 and 4 are reached below by upgrading a version-2
  // file.
  for (int version : {1, 2, 3, 4}) {
    TempDir dir;
    const std::filesystem::path file = dir / "QLM.sqlite";
    {
      HistoryOpenOptions earlier;
      // Capping the upgrade at 1 or 2 creates a file with the earlier price_observation table,
      // into which the raw connection then writes.
      earlier.upgradeTo = std::min(version, 2);
      { HistoryDatabase db(file, earlier); }
      // The earlier tables, written as the earlier programs wrote them.
      RawConnection raw(file);
      // Each batch is its own transaction, as the earlier programs kept a run; the values hold no
      // quote, so building SQL by concatenation gives valid statements.
      for (const auto& run : runs) {
        ASSERT_EQ(raw.Exec("BEGIN"), SQLITE_OK);
        for (const PriceObservation& row : run) {
          ASSERT_EQ(raw.Exec("INSERT INTO price_observation VALUES (" + std::to_string(row.timeUtc) + ", '" + row.offerId +
                             "', '" + row.countryCode + "', 'CUR', '" + row.priceText + "', '4.43', '13.54')"),
                    SQLITE_OK);
        }
        ASSERT_EQ(raw.Exec("COMMIT"), SQLITE_OK);
      }
    }
    // Reopening with upgradeTo set to 3 or 4 performs the upgrades from version 2 only up to that
    // version.
    if (version >= 3) {  // as the upgrades from 2 made it
      HistoryOpenOptions later;
      later.upgradeTo = version;
      HistoryDatabase db(file, later);
      ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
      // A row per offer and time where the offer's prices were neighbours.
      if (version == 3) {
        // The rows in insert order are A100 TW, B100 TW, A100 HK, A200 TW, A200 US, B50 HK;
        // grouping consecutive rows of one offer and time gives A100, B100, A100, A200 (TW and US
        // together across two transactions) and B50, five in all.
        EXPECT_EQ(RawConnection(file).Text("SELECT count(*) FROM offer_prices"), "5");
      }
    }
    // The stored user_version confirms the file really is at the version under test before the
    // current program opens it.
    EXPECT_EQ(RawConnection(file).Text("PRAGMA user_version"), std::to_string(version));

    // A default open upgrades whatever version it finds to the current one.
    HistoryDatabase db(file);
    ASSERT_TRUE(db.IsOpen()) << version << ": " << db.FailureMessage();
    EXPECT_EQ(db.SchemaVersion(), kHistorySchemaVersion);
    // A's four prices come back ordered by time, TW before HK at 100.
    EXPECT_EQ(*db.Observations("A"),
              (std::vector<PriceObservation>{Observation(100, "A", "TW", "59.99"), Observation(100, "A", "HK", "70"),
                                             Observation(200, "A", "TW", "49.99"), Observation(200, "A", "US", "5")}))
        << version;
    // B's price at 50 comes first although it was kept last.
    EXPECT_EQ(*db.Observations("B"),
              (std::vector<PriceObservation>{Observation(50, "B", "HK", "1"), Observation(100, "B", "TW", "9")}))
        << version;
    // A run per time as kept: the two transactions of one second are one
    // run, the price kept out of time order one of its own.
    RawConnection raw(file);
    // Three runs numbered in recording order: 100, the two transactions at 200 joined into one,
    // and 50 on its own since it went back in time.
    EXPECT_EQ(raw.Text("SELECT time || ' ' || kind FROM run ORDER BY id"), "100 price|200 price|50 price") << version;
    // All six observations were carried over.
    EXPECT_EQ(raw.Text("SELECT count(*) FROM observation"), "6") << version;
    // Upgraded files start with an empty watch list.
    EXPECT_EQ(raw.Text("SELECT count(*) FROM watch"), "0") << version;
    // The price_observation name still answers a query after the upgrade, with A's TW prices in
    // time order.
    EXPECT_EQ(raw.Text("SELECT price FROM price_observation WHERE offer_id = 'A' AND country = 'TW' ORDER BY time"),
              "59.99|49.99")
        << version;
    // New runs go on from what was there.
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(300, "B", "TW", "8")}));
    EXPECT_EQ(db.Observations("B")->size(), 3u) << version;
    // B's newest HK price is still the upgraded one at 50, since the new run has no HK row.
    EXPECT_EQ(db.LatestObservation("B", "HK"), Observation(50, "B", "HK", "1")) << version;
    EXPECT_EQ(db.LatestObservation("B", "TW"), Observation(300, "B", "TW", "8")) << version;
  }
}

// The lines of tests/data/history_v3/expected.jsonl, each a JSON array of
// strings (what the version-3 program read back from its file).
std::vector<std::vector<std::string>> ExpectedLines() {
  // Each line is read as "[", quoted strings separated by commas, then "]\n"; the file must end
  // with a line break.
  std::vector<std::vector<std::string>> lines;
  const std::string text = test::ReadFileBytes(test::TestDataDir() / "history_v3" / "expected.jsonl");
  std::size_t at = 0;
  // Every pass consumes one line, and a line that breaks the format only fails an EXPECT, so
  // reading goes on.
  while (at < text.size()) {
    std::vector<std::string>& fields = lines.emplace_back();
    EXPECT_EQ(text[at], '[');
    ++at;
    // Strings are read while the next byte opens one; ReadJsonString moves `at` past the string
    // and writes its decoded text into a new field.
    while (at < text.size() && text[at] == '"') {
      EXPECT_TRUE(ReadJsonString(text, at, fields.emplace_back()));
      if (at < text.size() && text[at] == ',') ++at;
    }
    // A line without "]\n" fails here, yet `at` still moves two bytes on, so the loop always
    // advances.
    EXPECT_EQ(text.substr(at, 2), "]\n");
    at += 2;
  }
  return lines;
}

TEST_F(HistoryDatabaseTest, UpgradesARealVersion3FileKeepingEveryObservationAndRateSave) {
  // A file the version-3 program wrote, copied so the original test data is never changed.
  std::filesystem::copy_file(test::TestDataDir() / "history_v3" / "QLM.sqlite", File());
  std::vector<std::string> offers;
  std::map<std::string, std::vector<PriceObservation>> observations, latest;
  std::vector<RateSave> saves;
  std::size_t count = 0;
  // A "rate_save" line holds kind, time, provider and one rate per region; every other line holds
  // kind, time, offer, country, currency, price, rate and CNY: "observation" lines make the full
  // history, the rest the newest prices per offer.
  for (const std::vector<std::string>& line : ExpectedLines()) {
    ASSERT_GE(line.size(), 3u);
    const std::int64_t time = std::stoll(line[1]);
    if (line[0] == "rate_save") {
      ASSERT_EQ(line.size(), 3u + kRegionCount);
      RateSave& save = saves.emplace_back(RateSave{time, line[2], {}});
      std::copy(line.begin() + 3, line.end(), save.rates.begin());
      continue;
    }
    ASSERT_EQ(line.size(), 8u);
    const PriceObservation observation{time, line[2], line[3], line[4], line[5], line[6], line[7]};
    if (line[0] == "observation") {
      // Offers are listed in the order first seen.
      if (observations[line[2]].empty()) offers.push_back(line[2]);
      observations[line[2]].push_back(observation);
      ++count;
    } else {
      latest[line[2]].push_back(observation);
    }
  }
  // The data file holds five offers; a different count means it was not read as expected.
  ASSERT_EQ(offers.size(), 5u);

  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
  EXPECT_EQ(db.SchemaVersion(), kHistorySchemaVersion);
  std::vector<std::string_view> countries;
  // Countries are asked in region-table order; the expected newest prices, listed in the same
  // order, skip regions with none, and so does the collected answer below.
  for (const RegionInfo& region : RegionTable()) countries.push_back(region.countryCode);
  for (const std::string& offer : offers) {
    EXPECT_EQ(*db.Observations(offer), observations[offer]) << offer;
    const auto found = db.LatestObservations(offer, countries);
    ASSERT_TRUE(found) << db.FailureMessage();
    std::vector<PriceObservation> newest;
    for (const auto& one : *found) {
      if (one) newest.push_back(*one);
    }
    EXPECT_EQ(newest, latest[offer]) << offer;
  }
  // Up to fifty saves are asked so that all three kept in the file come back, in the file's order.
  EXPECT_EQ(*db.LatestRateSaves(50), saves);

  // The version-3 tables are gone with their pages; the runs follow the
  // events (the rate saves among the queries by time); the numbers are the
  // texts read as the program reads them, NULL where a text holds none.
  RawConnection raw(File());
  // Only these tables and views remain after the upgrade.
  EXPECT_EQ(raw.Text("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name"),
            "latest_price|observation|price_observation|rate|region|run|watch");
  // No free pages are left: the space of the dropped tables is given back to the file system.
  EXPECT_EQ(raw.Text("PRAGMA freelist_count"), "0");
  EXPECT_EQ(raw.Text("SELECT count(*) FROM price_observation"), std::to_string(count));
  // Nine runs, three of them rate saves, interleaved with the price runs by time.
  EXPECT_EQ(raw.Text("SELECT group_concat(kind) FROM (SELECT kind FROM run ORDER BY id)"),
            "rate,price,rate,rate,price,price,price,price,price");
  // Three saves, each with a row for every region.
  EXPECT_EQ(raw.Text("SELECT count(*) FROM rate"), std::to_string(3 * kRegionCount));
  // An empty price text and one of words both get a NULL number.
  EXPECT_EQ(raw.Text("SELECT DISTINCT quote(price) FROM observation WHERE price_text IN ('', '免费')"), "NULL");
  // Full-width digits are read as ordinary digits.
  EXPECT_EQ(raw.Text("SELECT DISTINCT price FROM observation WHERE price_text = '９９.００'"), "99.0");
  // Reading stops at the comma, so "1,234.50" gives 1.0.
  EXPECT_EQ(raw.Text("SELECT DISTINCT price FROM observation WHERE price_text = '1,234.50'"), "1.0");
  EXPECT_EQ(raw.Text("SELECT DISTINCT quote(cny) FROM observation WHERE cny_text = '无汇率'"), "NULL");
  // A full-width rate text still yields 4.43.
  EXPECT_EQ(raw.Text("SELECT DISTINCT rate FROM rate WHERE rate_text = '４.４３'"), "4.43");
  // Every price text that starts with a digit got a number.
  EXPECT_EQ(raw.Text("SELECT count(*) FROM observation WHERE price IS NULL AND price_text GLOB '[0-9]*'"), "0");
}

TEST_F(HistoryDatabaseTest, RefusesFilesItCannotUse) {
  struct Case {
    const char* name;
    // Prepares the refused file at the given path before the database tries to open it.
    std::function<void(const std::filesystem::path& file)> make;
    HistoryFailure expected;
  };
  const Case cases[] = {
      {"newer schema",
       [](const std::filesystem::path& file) {
         // One version above the newest this program knows, on a file without our mark.
         RawConnection(file).Exec("CREATE TABLE t (x); PRAGMA user_version = " + std::to_string(kHistorySchemaVersion + 1));
       },
       HistoryFailure::NewerSchema},
      {"newer schema, marked as ours",
       [](const std::filesystem::path& file) {
         // Our mark and our table name at a newer version still give NewerSchema, not NotOurs.
         RawConnection(file).Exec("CREATE TABLE watch (x); PRAGMA application_id = " +
                                  std::to_string(kHistoryApplicationId) +
                                  "; PRAGMA user_version = " + std::to_string(kHistorySchemaVersion + 1));
       },
       HistoryFailure::NewerSchema},
      {"another program's tables, version 0",
       [](const std::filesystem::path& file) { RawConnection(file).Exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')"); },
       HistoryFailure::NotOurs},
      {"another program's tables at a version of ours",
       [](const std::filesystem::path& file) { RawConnection(file).Exec("CREATE TABLE run (x); PRAGMA user_version = 4"); },
       HistoryFailure::NotOurs},
      {"another program's mark, no tables",
       [](const std::filesystem::path& file) { RawConnection(file).Exec("PRAGMA application_id = 1179602246"); },
       HistoryFailure::NotOurs},
      {"another program's mark on tables like ours",
       [](const std::filesystem::path& file) {
         { HistoryDatabase made(file); }
         // A file made by the program, taken out of WAL mode and marked with another application
         // id.
         RawConnection(file).Exec("PRAGMA journal_mode = DELETE; PRAGMA application_id = 42");
       },
       HistoryFailure::NotOurs},
      {"a version-3 row that is no list of prices",
       [](const std::filesystem::path& file) {
         std::filesystem::copy_file(test::TestDataDir() / "history_v3" / "QLM.sqlite", file);
         // Breaks the list text of one version-3 row, so the upgrade meets a row it cannot read.
         RawConnection(file).Exec("UPDATE offer_prices SET prices = '[[\"TW\",' WHERE id = 3");
       },
       HistoryFailure::Corrupt},
      {"not a database", [](const std::filesystem::path& file) { test::WriteFileBytes(file, "[EX]\nTWD=4.43\n" + std::string(4096, 'x')); },
       HistoryFailure::Corrupt},
      {"damaged database",
       [](const std::filesystem::path& file) {
         { HistoryDatabase made(file); }
         // Everything after SQLite's 100-byte header is overwritten, so the file still looks like
         // a database but its pages are garbage.
         std::string bytes = test::ReadFileBytes(file);
         // Keep the header, overwrite the schema page's contents.
         for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
         test::WriteFileBytes(file, bytes);
         // The log and shared-memory files are removed so that no page in the log stands in for
         // the overwritten ones.
         std::filesystem::remove(file.string() + "-wal");
         std::filesystem::remove(file.string() + "-shm");
       },
       HistoryFailure::Corrupt},
      {"a folder of that name",
       [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
       HistoryFailure::CannotOpen},
      {"folder that is a file",
       [](const std::filesystem::path& file) { test::WriteFileBytes(file.parent_path() / "plain", "x"); },
       HistoryFailure::CannotOpen},
  };
  // Sorted names let the folder be compared before and after even though directory order is
  // unspecified.
  const auto folderNames = [](const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Each case gets its own folder, so one case's leftovers cannot change another's result.
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::path file = dir / "QLM.sqlite";
    c.make(file);
    // The path then runs through a plain file as if it were a folder.
    if (std::string(c.name) == "folder that is a file") file = dir / "plain" / "QLM.sqlite";
    // A folder has no bytes to compare.
    const auto bytes = [](const std::filesystem::path& path) {
      // A folder path is compared by a fixed marker since it has no bytes.
      return std::filesystem::is_directory(path) ? std::string("(folder)") : test::ReadFileBytes(path);
    };
    const std::string before = bytes(file);
    const std::vector<std::string> namesBefore = folderNames(dir.path());
    // Writers and readers must both refuse, with the same failure.
    for (const bool readOnly : {false, true}) {
      HistoryOpenOptions options;
      options.readOnly = readOnly;
      HistoryDatabase db(file, options);
      EXPECT_FALSE(db.IsOpen()) << c.name;
      EXPECT_EQ(db.Failure(), c.expected) << c.name << ": " << db.FailureMessage();
      EXPECT_FALSE(db.FailureMessage().empty()) << c.name;
      // A refused database also refuses writes.
      EXPECT_FALSE(db.RecordPrices(std::vector<PriceObservation>{Observation(1, "A", "TW", "1")})) << c.name;
    }
    // Neither refusal may change the file.
    EXPECT_TRUE(bytes(file) == before) << c.name << ": a refused file is left as it was";
    // Nor may any log or journal file appear beside it.
    EXPECT_EQ(folderNames(dir.path()), namesBefore) << c.name << ": and no log beside it";
  }
}

TEST(PendingWriteTest, ReadsBackWhatItWroteAndNothingThatIsNotWhole) {
  RateSave save{250, "IP138", {}};
  // The fourth rate is left empty to check empty texts survive encoding.
  for (std::size_t k = 0; k < save.rates.size(); ++k) save.rates[k] = k == 3 ? "" : std::to_string(k) + ".5";
  // Each write holds observations and an optional rate save: prices only, awkward texts, and a
  // save with no prices.
  const PendingWrite writes[] = {
      {{Observation(1, "A", "TW", "59.99")}, std::nullopt},
      {{{7, "O\"B\t\n\\", "TW", "TWD", "", "台\x1b币", "无汇率"}, Observation(7, "B", "HK", "0")}, std::nullopt},
      {{}, save},
  };
  for (const PendingWrite& write : writes) {
    // The text must decode back to the same write.
    const std::string text = EncodePendingWrite(write);
    EXPECT_EQ(DecodePendingWrite(text), write) << text;
    // One byte cut from the end leaves the closing line incomplete, and the whole write is
    // refused.
    EXPECT_EQ(DecodePendingWrite(text.substr(0, text.size() - 1)), std::nullopt) << "cut in its last line";
    // Four bytes removes the closing "END\n" entirely.
    EXPECT_EQ(DecodePendingWrite(text.substr(0, text.size() - 4)), std::nullopt) << "without its last line";
    // Anything after the closing line also refuses the write.
    EXPECT_EQ(DecodePendingWrite(text + "P 1"), std::nullopt) << "more after its last line";
  }
  // An empty text, an unknown header version, a write with nothing, too few fields, an unknown
  // line kind, a time that is no number, and an unclosed string are all rejected.
  const std::string notWhole[] = {
      "",
      "QLM-PENDING 2\nEND\n",
      "QLM-PENDING 1\nEND\n",                                    // nothing to keep
      "QLM-PENDING 1\nP 1 \"A\" \"TW\"\nEND\n",                  // too few fields
      "QLM-PENDING 1\nX 1 \"A\" \"TW\" \"T\" \"1\" \"1\" \"1\"\nEND\n",  // no such line
      "QLM-PENDING 1\nP x \"A\" \"TW\" \"T\" \"1\" \"1\" \"1\"\nEND\n",  // no time
      "QLM-PENDING 1\nP 1 \"A\" \"TW\" \"T\" \"1\" \"1\" \"1\nEND\n",    // a string not closed
  };
  for (const std::string& text : notWhole) EXPECT_EQ(DecodePendingWrite(text), std::nullopt) << text;
}

TEST_F(HistoryDatabaseTest, WaitingRunsAreAddedOnceInOrderByTheNextWriter) {
  {
    HistoryDatabase db(File());
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(100, "A", "TW", "1")}));
  }
  // The folder where runs waiting to be added are saved.
  const std::filesystem::path folder = PendingFolderOf(File());
  RateSave save{250, "IP138", {}};
  save.rates.fill("4.43");
  // One its writer added but died before removing it; one cut short (not
  // whole, so left alone); then two runs and a rate save.
  ASSERT_TRUE(SavePendingWrite(folder, {{Observation(100, "A", "TW", "1")}, std::nullopt}));
  std::string cut = EncodePendingWrite({{Observation(150, "A", "TW", "1.5")}, std::nullopt});
  cut.resize(cut.size() - 4);
  // The cut file is named like a saved run at time 150, so it sits among the others.
  test::WriteFileBytes(folder / "000000000150-1-0-0.run", cut);
  // Saved out of time order, 300 before 200; the expected history below has 200 first.
  ASSERT_TRUE(SavePendingWrite(folder, {{Observation(300, "A", "TW", "3")}, std::nullopt}));
  ASSERT_TRUE(SavePendingWrite(folder, {{Observation(200, "A", "TW", "2")}, std::nullopt}));
  ASSERT_TRUE(SavePendingWrite(folder, {{}, save}));

  // Readers add nothing.
  HistoryOpenOptions reading;
  reading.readOnly = true;
  // Opening read-only merges nothing: A still has only its first row.
  EXPECT_EQ(HistoryDatabase(File(), reading).Observations("A")->size(), 1U);

  HistoryDatabase db(File());  // a writer adds them as it opens
  ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
  // Four merged: the repeated run, 300, 200 and the rate save; the cut file is not counted.
  EXPECT_EQ(db.MergedPendingCount(), 4U);
  const std::vector<PriceObservation> expected = {Observation(100, "A", "TW", "1"), Observation(200, "A", "TW", "2"),
                                                  Observation(300, "A", "TW", "3")};
  EXPECT_EQ(db.Observations("A"), expected);
  ASSERT_EQ(db.LatestRateSaves(5)->size(), 1U);
  EXPECT_EQ(db.LatestRateSaves(5)->front(), save);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // Merged files are removed; only the cut one remains.
  EXPECT_EQ(left, std::vector<std::string>{"000000000150-1-0-0.run"});
  const std::vector<std::string> problems = db.TakePendingProblems();
  ASSERT_EQ(problems.size(), 1U);
  // The cut file is reported by name rather than silently skipped.
  EXPECT_THAT(problems.front(), ::testing::HasSubstr("000000000150-1-0-0.run: not a whole pending run"));

  // A writer that finds the lock held leaves them for later.
  ASSERT_TRUE(SavePendingWrite(folder, {{Observation(400, "A", "TW", "4")}, std::nullopt}));
  RawConnection other(File());
  // BEGIN IMMEDIATE takes the write lock but leaves reading possible, so the next open must still
  // succeed.
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  HistoryOpenOptions options;
  options.busyTimeout = kShortBusyTimeout;
  {
    HistoryDatabase blocked(File(), options);
    // Opening succeeds within the short timeout, and the waiting run is left for later.
    EXPECT_TRUE(blocked.IsOpen()) << blocked.FailureMessage();
    EXPECT_EQ(blocked.MergedPendingCount(), 0U);
  }
  other.Exec("ROLLBACK");
  // A run built step by step: the pending write is added inside the same transaction as the run's
  // own prices.
  ASSERT_TRUE(db.BeginRun() && db.AddPendingWrites() && db.AddPrices(std::vector<PriceObservation>{Observation(500, "A", "TW", "5")}) && db.Commit());
  // The count is the last merge only, now 1, not 5.
  EXPECT_EQ(db.MergedPendingCount(), 1U);
  EXPECT_EQ(db.Observations("A")->size(), 5U);
  // The late run at 400 lands between 300 and 500.
  EXPECT_EQ(db.Observations("A")->at(3), Observation(400, "A", "TW", "4"));
}

TEST_F(HistoryDatabaseTest, OurFilesCarryTheMarkAndUnmarkedOnesOfOursGetItWhenWritten) {
  {
    HistoryDatabase made(File());
    ASSERT_TRUE(made.IsOpen());
  }
  // A new file carries the program's application id.
  EXPECT_EQ(RawConnection(File()).Text("PRAGMA application_id"), std::to_string(kHistoryApplicationId));
  // A file an earlier program made, without the mark, with a table of the
  // user's own beside ours.
  RawConnection(File()).Exec("PRAGMA application_id = 0; CREATE TABLE my_notes (x)");
  {
    // A read-only open accepts the unmarked file beside a table of the user's own.
    HistoryOpenOptions reader;
    reader.readOnly = true;
    HistoryDatabase db(File(), reader);
    ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
    EXPECT_TRUE(db.Observations("A").has_value());
  }
  EXPECT_EQ(RawConnection(File()).Text("PRAGMA application_id"), "0") << "reading changes nothing";
  {
    // A write adds the mark.
    HistoryDatabase db(File());
    ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(1, "A", "TW", "1")}));
  }
  EXPECT_EQ(RawConnection(File()).Text("PRAGMA application_id"), std::to_string(kHistoryApplicationId));
  // The user's own table survives the write.
  EXPECT_EQ(RawConnection(File()).Text("SELECT count(*) FROM my_notes"), "0");
}

TEST_F(HistoryDatabaseTest, ReadOnlyFolderIsRefused) {
  std::filesystem::create_directory(dir_ / "ro");
  // Mode 0555 lets anyone list the folder but no one add a file.
  ASSERT_EQ(::chmod((dir_ / "ro").c_str(), 0555), 0);
  // As a user without rights: root may write anywhere.
  EXPECT_TRUE(test::RunUnprivileged([&] {
    HistoryDatabase db(dir_ / "ro" / "QLM.sqlite");
    // The failure is lasting, and no file was left behind.
    return !db.IsOpen() && IsLastingHistoryFailure(db.Failure()) && !std::filesystem::exists(dir_ / "ro" / "QLM.sqlite");
  }));
  ::chmod((dir_ / "ro").c_str(), 0755);
}

TEST_F(HistoryDatabaseTest, ReadersReadAReadOnlyFileOrFolderAsItIs) {
  std::filesystem::create_directory(dir_ / "ro");
  const std::filesystem::path file = dir_ / "ro" / "QLM.sqlite";
  {
    HistoryDatabase made(file);
    // The file gets one row before it and its folder are made read-only.
    ASSERT_TRUE(made.RecordPrices(std::vector<PriceObservation>{Observation(1, "A", "TW", "1")}));
  }
  // An old-format file in the same folder.
  std::filesystem::copy_file(test::TestDataDir() / "history_v3" / "QLM.sqlite", dir_ / "ro" / "old.sqlite");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir_ / "ro").c_str(), 0555), 0);
  // Compared after the reads to show nothing was written.
  const std::string before = test::ReadFileBytes(file);
  EXPECT_TRUE(test::RunUnprivileged([&] {
    HistoryOpenOptions reader;
    reader.readOnly = true;
    // create = false keeps the reader from trying to make a file.
    reader.create = false;
    HistoryDatabase db(file, reader);
    const auto rows = db.Observations("A");
    if (!db.IsOpen() || !rows || *rows != std::vector<PriceObservation>{Observation(1, "A", "TW", "1")}) return false;
    // A writer is refused as before.
    HistoryDatabase writer(file);
    // A writer fails on the read-only file, whatever the failure kind.
    if (writer.IsOpen() || writer.Failure() == HistoryFailure::None) return false;
    // A file of an older version cannot be read without its upgrade, a write.
    HistoryDatabase old(dir_ / "ro" / "old.sqlite", reader);
    // The old file would need an upgrade, a write, so it is refused with a ReadOnly failure and a
    // message that says why.
    return !old.IsOpen() && old.Failure() == HistoryFailure::ReadOnly &&
           old.FailureMessage().starts_with("an older version that must be upgraded first: ");
  }));
  EXPECT_TRUE(test::ReadFileBytes(file) == before);
  // No log was created beside the read-only file.
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  ::chmod((dir_ / "ro").c_str(), 0755);

  // Where it may be written, an older file is upgraded for the reader.
  HistoryOpenOptions reader;
  reader.readOnly = true;
  // With the folder writable again, the same read-only open upgrades the old file.
  HistoryDatabase old(dir_ / "ro" / "old.sqlite", reader);
  ASSERT_TRUE(old.IsOpen()) << old.FailureMessage();
  EXPECT_EQ(old.SchemaVersion(), kHistorySchemaVersion);
  // The upgraded file has rows for an offer of the version-3 data.
  EXPECT_FALSE(old.Observations("Origin.OFR.50.0000001")->empty());
}

TEST_F(HistoryDatabaseTest, ALockHeldElsewhereFailsAfterTheBusyTimeout) {
  HistoryOpenOptions options;
  options.busyTimeout = kShortBusyTimeout;
  {
    // A new file that another program is writing (not yet in WAL mode):
    // even opening needs its lock.
    RawConnection other(File());
    // The new file is not in WAL mode, and an exclusive write lock with a pending table blocks
    // even reading its schema, so opening itself ends in Busy.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE; CREATE TABLE x (y);"), SQLITE_OK);
    HistoryDatabase db(File(), options);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.Failure(), HistoryFailure::Busy) << db.FailureMessage();
    // The lock is released before the file is made below.
    other.Exec("ROLLBACK");
  }
  { HistoryDatabase made(File()); }
  // Both lock kinds must still allow WAL readers while refusing writers.
  for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
    // Our file, locked by a writer: it opens and reads (WAL), but a write
    // gives up after the timeout.
    RawConnection other(File());
    // Taken by the raw connection, which is not in WAL mode itself; the file stays in WAL mode.
    ASSERT_EQ(other.Exec(lock), SQLITE_OK);
    HistoryDatabase db(File(), options);
    ASSERT_TRUE(db.IsOpen()) << lock << ": " << db.FailureMessage();
    EXPECT_TRUE(db.Observations("A").has_value());
    // The write gives up after the short timeout.
    EXPECT_FALSE(db.RecordPrices(std::vector<PriceObservation>{Observation(1, "A", "TW", "1")})) << lock;
    EXPECT_EQ(db.Failure(), HistoryFailure::Busy) << lock << ": " << db.FailureMessage();
    other.Exec("ROLLBACK");
    // After the other connection lets go, nothing of the failed run is visible.
    EXPECT_TRUE(db.Observations("A")->empty()) << lock << ": the failed run left nothing half-written";
  }
}

TEST_F(HistoryDatabaseTest, TheWatchListKeepsEntriesAndWhatChecksLeaveBehind) {
  // The fourth field is kept as given; the fields after it, left empty here, are filled by the
  // checks below.
  const WatchEntry alpha{"A", "Alpha", 50.0, 100};
  const WatchEntry beta{"B", "Beta 'β'", std::nullopt, 100};
  {
    HistoryDatabase db(File());
    ASSERT_TRUE(db.IsOpen());
    // One flag per entry: true when it was added.
    EXPECT_EQ(db.AddWatches(std::vector{alpha, beta}), (std::vector<bool>{true, true}));
    // A second add leaves the entry exactly as it was: name, target, time.
    EXPECT_EQ(db.AddWatches(std::vector{WatchEntry{"A", "Renamed", 1.0, 900}, WatchEntry{"C", "Gamma", {}, 200}}),
              (std::vector<bool>{false, true}));
  }
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  // All three entries, with A unchanged by the second add.
  EXPECT_EQ(db.WatchEntries(), (std::vector<WatchEntry>{alpha, beta, {"C", "Gamma", {}, 200}}));
  EXPECT_EQ(db.SetWatchTarget("B", 40.5), true);
  EXPECT_EQ(db.SetWatchTarget("A", std::nullopt), true);
  // Changing the target of an unknown offer reports false.
  EXPECT_EQ(db.SetWatchTarget("X", 1.0), false);
  // A check for an offer not on the list is accepted and leaves the list as it was.
  ASSERT_TRUE(db.RecordWatchChecks(std::vector<WatchCheckRecord>{{"A", 500, 45.2}, {"B", 500, std::nullopt}, {"X", 500, 1.0}}));
  // Removing reports per offer whether it was on the list.
  EXPECT_EQ(db.RemoveWatches(std::vector<std::string>{"C", "X"}), (std::vector<bool>{true, false}));
  // Pruning the prices leaves the list alone.
  ASSERT_TRUE(db.DeleteObservationsBefore(1000).complete);
  EXPECT_EQ(db.WatchEntries(), (std::vector<WatchEntry>{{"A", "Alpha", std::nullopt, 100, 500, 45.2},
                                                        {"B", "Beta 'β'", 40.5, 100, 500, std::nullopt}}));
  // A value another tool wrote that is no number reads as none.
  RawConnection(File()).Exec("UPDATE watch SET target_cny = 'cheap', last_check = 'today' WHERE offer_id = 'B'");
  // Non-numeric values written by another tool read as empty, not as a failure.
  const std::optional<std::vector<WatchEntry>> edited = db.WatchEntries();
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->at(1).targetCny, std::nullopt);
  EXPECT_EQ(edited->at(1).lastCheckUtc, std::nullopt);
}

TEST_F(HistoryDatabaseTest, TheObservationsOfAnOfferComeRunByRun) {
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(100, "A", "TW", "1"), Observation(100, "A", "HK", "2"),
                                                             Observation(100, "B", "TW", "9")}));
  // Recorded second with an earlier time, so it forms run 2.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(50, "A", "US", "3")}));  // a clock set back
  // Rows come grouped by run in run order, run 2 after run 1 despite its earlier time; within run
  // 1, HK comes before TW although TW was recorded first.
  EXPECT_EQ(db.ObservationsByRun("A"),
            (std::vector<RunObservation>{{1, Observation(100, "A", "HK", "2")}, {1, Observation(100, "A", "TW", "1")},
                                         {2, Observation(50, "A", "US", "3")}}));
  // An unknown offer gives an empty list.
  EXPECT_EQ(db.ObservationsByRun("Z"), std::vector<RunObservation>{});
}

TEST_F(HistoryDatabaseTest, TheDistinctCnyTextsOfOffersStopAtARun) {
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  // An empty database has no runs and reports run id 0.
  EXPECT_EQ(db.LastRunId(), 0);
  auto cny = [](std::int64_t time, const char* offer, const char* country, const char* text) {
    // Only the CNY text varies between these observations.
    PriceObservation observation = Observation(time, offer, country, "1");
    observation.cnyText = text;
    return observation;
  };
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{cny(100, "A", "TW", "5"), cny(100, "A", "HK", "6"),
                                                             cny(100, "B", "TW", "9")}));
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{cny(200, "A", "TW", "5"), cny(200, "A", "HK", "7")}));
  // The second run gets id 2.
  const std::optional<std::int64_t> second = db.LastRunId();
  ASSERT_EQ(second, 2);
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{cny(300, "A", "TW", "1")}));

  using Texts = std::vector<std::pair<std::string, std::string>>;
  auto sorted = [](const std::vector<HistoryDatabase::CountryCnyText>& texts) {
    Texts pairs;
    for (const auto& text : texts) pairs.emplace_back(text.countryCode, text.cnyText);
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  };
  const std::vector<std::string> offers = {"A", "Z", "B"};
  // Texts up to and including run 2, one list per offer in the order asked.
  const auto upToSecond = db.DistinctCnyTexts(offers, *second);
  ASSERT_TRUE(upToSecond);
  ASSERT_EQ(upToSecond->size(), 3u);
  // A has TW 5 twice but it appears once; TW 1 is in run 3, beyond the limit.
  EXPECT_EQ(sorted((*upToSecond)[0]), (Texts{{"HK", "6"}, {"HK", "7"}, {"TW", "5"}})) << "TW 5 once; run 3 not yet";
  // Z has no observations and gets an empty list.
  EXPECT_EQ(sorted((*upToSecond)[1]), Texts{});
  EXPECT_EQ(sorted((*upToSecond)[2]), (Texts{{"TW", "9"}}));
  const auto all = db.DistinctCnyTexts(offers, *db.LastRunId());
  ASSERT_TRUE(all);
  // Up to the last run A adds TW 1, making four distinct pairs.
  EXPECT_EQ(sorted((*all)[0]).size(), 4u);
}

TEST_F(HistoryDatabaseTest, TwoProgramsWritingAtOnceLoseNothing) {
  // The timer's check and the window each on a connection of their own,
  // every write its own short transaction: SQLite's lock lets one write at
  // a time and the busy timeout makes the other wait its turn.
  { HistoryDatabase made(File()); }
  // Enough entries to make the two writers interleave.
  constexpr int kEntries = 60;
  auto writer = [this](const std::string& prefix) {
    // Each writer opens its own connection, as two programs would.
    HistoryDatabase db(File());
    if (!db.IsOpen()) return false;
    for (int i = 0; i < kEntries; ++i) {
      const std::string id = prefix + std::to_string(i);
      if (db.AddWatches(std::vector<WatchEntry>{{id, id, std::nullopt, i}}) != std::vector<bool>{true}) return false;
      if (!db.RecordPrices(std::vector<PriceObservation>{Observation(i, id, "TW", "1")})) return false;
      // Each check sets the entry's announced CNY price to 1.0.
      if (!db.RecordWatchChecks(std::vector<WatchCheckRecord>{{id, i, 1.0}})) return false;
    }
    return true;
  };
  bool firstDone = false;
  // The two writers run on two threads at once.
  std::thread first([&] { firstDone = writer("T"); });
  const bool secondDone = writer("W");
  first.join();
  EXPECT_TRUE(firstDone);
  EXPECT_TRUE(secondDone);
  HistoryDatabase db(File());
  const std::optional<std::vector<WatchEntry>> entries = db.WatchEntries();
  ASSERT_TRUE(entries);
  // Every entry of both writers was kept: 2 × 60.
  EXPECT_EQ(entries->size(), 2u * kEntries);
  for (const WatchEntry& entry : *entries) {
    // Each entry's check reached it.
    EXPECT_EQ(entry.announcedCny, 1.0) << entry.offerId;
    EXPECT_EQ(db.Observations(entry.offerId)->size(), 1u) << entry.offerId;
  }
  // Concurrent writing left the file consistent.
  EXPECT_EQ(RawConnection(File()).Text("PRAGMA integrity_check"), "ok");
}

TEST_F(HistoryDatabaseTest, PruningDeletesOnlyOlderObservations) {
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  // Both 99 rows fall before the cut and the 100 row on it.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{
      Observation(99, "A", "TW", "1"), Observation(100, "A", "TW", "2"), Observation(99, "B", "HK", "3")}));
  // Kept after a newer one (a clock set back): pruned by its own time, and
  // the rows of A around it stay linked.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(50, "A", "HK", "4")}));
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(101, "A", "TW", "5")}));
  RateSave save{1, "IP138", {}};
  ASSERT_TRUE(db.RecordRateSave(save));
  // Deletes the two 99 rows and the 50 row, 3 in all; time 100 is not before 100 and stays.
  const HistoryDatabase::PruneResult pruned = db.DeleteObservationsBefore(100);
  EXPECT_EQ(pruned.deleted, 3);
  EXPECT_TRUE(pruned.complete);
  // Compacting after the deletion succeeds.
  EXPECT_TRUE(db.Compact());
  EXPECT_EQ(*db.Observations("A"),
            (std::vector<PriceObservation>{Observation(100, "A", "TW", "2"), Observation(101, "A", "TW", "5")}));
  EXPECT_TRUE(db.Observations("B")->empty());
  // A's only HK row was pruned, so no HK price is left.
  EXPECT_EQ(db.LatestObservation("A", "HK"), std::nullopt);
  // The rate save at time 1 stays, older though it is.
  EXPECT_EQ(db.LatestRateSaves(5)->size(), 1u);  // rate saves are never pruned
  // A second pruning finds nothing more.
  EXPECT_EQ(db.DeleteObservationsBefore(100).deleted, 0);
  // New runs go on from what is left.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(102, "A", "TW", "6"), Observation(102, "B", "TW", "7")}));
  // A new run after pruning is found beside the rows that stayed.
  EXPECT_EQ(db.Observations("A")->size(), 3u);
  EXPECT_EQ(*db.Observations("B"), std::vector<PriceObservation>{Observation(102, "B", "TW", "7")});
}

// A run of `offers` offers in every region at `time`.
std::vector<PriceObservation> FullRun(std::int64_t time, int offers, const std::string& price = "59.99") {
  std::vector<PriceObservation> run;
  for (int offer = 0; offer < offers; ++offer) {
    for (const RegionInfo& region : RegionTable()) {
      // Offer ids take seven-digit numbers from 1000000; each offer gets one row per region of the
      // table.
      run.push_back({time, "Origin.OFR.50." + std::to_string(1000000 + offer), std::string(region.countryCode),
                     std::string(region.currencyCode), price, "4.43", "13.54"});
    }
  }
  // With 120 offers, a run has 120 × kRegionCount rows.
  return run;
}

TEST_F(HistoryDatabaseTest, PruningManyObservationsGoesBatchByBatch) {
  // More observations than one pruning transaction reads, old and new mixed
  // in key order (each offer's runs side by side).
  {
    HistoryDatabase db(File());
    for (std::int64_t time : {10, 20, 30}) ASSERT_TRUE(db.RecordPrices(FullRun(time, 120))) << db.FailureMessage();
  }
  HistoryDatabase db(File());
  // Cutting at 25 removes the runs at 10 and 20.
  const HistoryDatabase::PruneResult pruned = db.DeleteObservationsBefore(25);
  // Two runs of 120 offers in every region.
  EXPECT_EQ(pruned.deleted, 2 * 120 * kRegionCount);
  EXPECT_TRUE(pruned.complete) << db.FailureMessage();
  RawConnection raw(File());
  EXPECT_EQ(raw.Text("SELECT count(*) FROM observation"), std::to_string(120 * kRegionCount));
  // Only time 30 remains among the observations.
  EXPECT_EQ(raw.Text("SELECT DISTINCT r.time FROM observation o JOIN run r ON r.id = o.run_id"), "30");
  // The emptied runs are deleted too.
  EXPECT_EQ(raw.Text("SELECT count(*) FROM run"), "1");
}

TEST_F(HistoryDatabaseTest, AFullDiskIsReportedAsSuchAndLeavesTheFileWhole) {
  {
    HistoryDatabase db(File());
    ASSERT_TRUE(db.RecordPrices(FullRun(1, 10))) << db.FailureMessage();
  }
  // The current size in pages, used as the ceiling below.
  const std::string pages = RawConnection(File()).Text("PRAGMA page_count");
  // No room for one more page: a run of 300 offers needs hundreds.
  HistoryOpenOptions full;
  // The limit equals the current size, so no page can be added.
  full.maxPageCount = std::stoll(pages);
  {
    HistoryDatabase db(File(), full);
    ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
    // 300 offers in every region need new pages, so the run fails.
    EXPECT_FALSE(db.RecordPrices(FullRun(2, 300)));
    EXPECT_EQ(db.Failure(), HistoryFailure::DiskFull);
    // The first failure, not what a rollback after it would say.
    EXPECT_EQ(db.FailureMessage(), "disk full (database or disk is full)");
    EXPECT_TRUE(IsLastingHistoryFailure(db.Failure()));
    // The failure's text for display.
    EXPECT_EQ(HistoryFailureText(db.Failure()), "磁盘已满");
    // The same once the transaction is open (BeginRun, as a run does).
    ASSERT_TRUE(db.BeginRun());
    EXPECT_FALSE(db.AddPrices(FullRun(2, 300)));
    // After the failed add, the commit fails too, and the first message is kept.
    EXPECT_FALSE(db.Commit());
    EXPECT_EQ(db.FailureMessage(), "disk full (database or disk is full)");
  }
  RawConnection raw(File());
  // The file stays whole: only the first run of 10 offers is in it.
  EXPECT_EQ(raw.Text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(raw.Text("SELECT count(*) FROM observation"), std::to_string(10 * kRegionCount));
  EXPECT_EQ(raw.Text("SELECT count(*) FROM run"), "1");
}

TEST_F(HistoryDatabaseTest, PruningOnANearlyFullDiskSaysWhatWasDeletedThenThatCompactingFailed) {
  {
    HistoryDatabase db(File());
    // Ten runs of 100 offers, times 1 to 10.
    for (std::int64_t time = 1; time <= 10; ++time) ASSERT_TRUE(db.RecordPrices(FullRun(time, 100))) << db.FailureMessage();
  }
  // Room for the deletions of the oldest run, not for the copy of the whole
  // file that compacting writes.
  test::QuotaVfs disk("qlm-nearly-full");
  // Room for half the file: enough to delete the oldest run, not enough for the copy that
  // compacting writes.
  disk.SetRoom(std::filesystem::file_size(File()) / 2);
  HistoryOpenOptions options;
  // Opens the database through the limited file system.
  options.vfs = disk.Name();
  {
    HistoryDatabase db(File(), options);
    ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
    // Time 1 falls before 2, so the oldest run's rows go.
    const HistoryDatabase::PruneResult pruned = db.DeleteObservationsBefore(2);
    EXPECT_EQ(pruned.deleted, 100 * kRegionCount);
    EXPECT_TRUE(pruned.complete);
    // Compacting fails for lack of room, reported as a full disk.
    EXPECT_FALSE(db.Compact());
    EXPECT_EQ(db.Failure(), HistoryFailure::DiskFull);
    EXPECT_EQ(db.FailureMessage(), "disk full (database or disk is full)");
  }
  RawConnection raw(File());
  // The file is still consistent after the failed compaction.
  EXPECT_EQ(raw.Text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(raw.Text("SELECT count(*) FROM observation"), std::to_string(9 * 100 * kRegionCount));
  // The deletions stayed: the oldest run left is at time 2.
  EXPECT_EQ(raw.Text("SELECT min(time) FROM run"), "2");
}

TEST_F(HistoryDatabaseTest, ALogCopiedInTheBackgroundStaysBoundedAndLosesNothing) {
  HistoryOpenOptions options;
  options.checkpointInBackground = true;
  // The log is copied into the file in the background once it reaches 8 pages.
  options.checkpointPages = 8;
  std::vector<PriceObservation> run;
  // 40 offers in 3 countries, 120 rows per run.
  for (int offer = 0; offer < 40; ++offer) {
    for (const char* country : {"TW", "HK", "US"}) run.push_back(Observation(0, "offer" + std::to_string(offer), country, "1"));
  }
  // SQLite's write-ahead log beside the file.
  const std::filesystem::path log = File().string() + "-wal";
  std::uintmax_t largestLog = 0;
  {
    HistoryDatabase db(File(), options);
    ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
    for (int time = 1; time <= 60; ++time) {
      for (PriceObservation& row : run) row.timeUtc = time;
      ASSERT_TRUE(db.RecordPrices(run)) << db.FailureMessage();
      // The bound checked below is (4 × 8 + 56) × (4096 + 24) + 32 = 362592 bytes: 88 frames, each
      // a 4096-byte page with its 24-byte frame header, plus the log's 32-byte header.
      largestLog = std::max(largestLog, std::filesystem::file_size(log));
    }
  }
  // Whether or not the checkpointer kept up, the writer copies the log
  // itself before it passes four times the pages asked, plus one run (a
  // page for each of the 40 offers and the pages above them).
  EXPECT_LT(largestLog, (4 * 8 + 56) * (4096 + 24) + 32);
  // The last connection's close copied everything into the file.
  EXPECT_FALSE(std::filesystem::exists(log));
  // The data is all readable after the log is gone.
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  // Offer 7 has 3 rows in each of the 60 runs: 180.
  EXPECT_EQ(db.Observations("offer7")->size(), 60u * 3u);
  // The last run is the newest.
  EXPECT_EQ(db.LatestObservation("offer39", "US"), Observation(60, "offer39", "US", "1"));
}

TEST_F(HistoryDatabaseTest, AMissingFileIsMadeOnlyWhenAsked) {
  HistoryOpenOptions options;
  // With create off, the missing file is not made.
  options.create = false;
  HistoryDatabase db(File(), options);
  EXPECT_FALSE(db.IsOpen());
  // The failure is CannotOpen, and no file appears.
  EXPECT_EQ(db.Failure(), HistoryFailure::CannotOpen);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

}  // namespace
}  // namespace qlm
