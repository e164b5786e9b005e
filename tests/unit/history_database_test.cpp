// The history database on real files in a temporary folder: what is kept
// comes back, old files are upgraded, newer ones and files that are no
// database are refused, a lock held by another connection ends in a bounded
// failure, and pruning deletes only what is older.
#include "history/history_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace qlm {
namespace {

using test::TempDir;

constexpr std::chrono::milliseconds kShortBusyTimeout{100};

PriceObservation Observation(std::int64_t time, std::string offer, std::string country, std::string price) {
  return {time, std::move(offer), std::move(country), "CUR", std::move(price), "4.43", "13.54"};
}

// A second connection to the file, as another program would hold it.
class RawConnection {
 public:
  explicit RawConnection(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
  ~RawConnection() { sqlite3_close(db_); }
  int Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // Column `column` of the rows of `sql`, joined by "|".
  std::string Text(const std::string& sql, int column = 0) {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return "(not prepared)";
    for (int row = 0; sqlite3_step(statement) == SQLITE_ROW; ++row) {
      const unsigned char* value = sqlite3_column_text(statement, column);
      text += (row > 0 ? "|" : "") + std::string(value ? reinterpret_cast<const char*>(value) : "");
    }
    sqlite3_finalize(statement);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
};

class HistoryDatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir_ / "QLM.sqlite"; }
  TempDir dir_;
};

TEST_F(HistoryDatabaseTest, KeepsObservationsAndRateSavesAcrossConnections) {
  {
    HistoryDatabase db(File());
    ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
    EXPECT_EQ(db.SchemaVersion(), kHistorySchemaVersion);
    // Texts go in as bound values: quotes and SQL stay data.
    const std::vector<PriceObservation> first = {Observation(200, "A", "TW", "59.99"), Observation(200, "A", "HK", "70"),
                                                 Observation(200, "O'B\"; DROP TABLE price_observation;--", "TW", "1")};
    const std::vector<PriceObservation> later = {Observation(100, "A", "TW", "49.99"), Observation(300, "B", "TW", "9")};
    ASSERT_TRUE(db.RecordPrices(first));
    ASSERT_TRUE(db.RecordPrices(later));
    ASSERT_TRUE(db.RecordPrices({}));

    RateSave save{500, "IP138", {}};
    for (std::size_t k = 0; k < save.rates.size(); ++k) save.rates[k] = std::to_string(k);
    ASSERT_TRUE(db.RecordRateSave(save));
    save.timeUtc = 400;
    save.provider = "123CHA";
    ASSERT_TRUE(db.RecordRateSave(save));
  }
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
  EXPECT_EQ(db.Observations("O'B\"; DROP TABLE price_observation;--")->size(), 1u);
  EXPECT_TRUE(db.Observations("a")->empty());  // ids are compared exactly
  EXPECT_TRUE(db.Observations("A", "US")->empty());

  // The latest is the one kept last, whatever the clock said.
  EXPECT_EQ(db.LatestObservation("A", "TW"), Observation(100, "A", "TW", "49.99"));
  EXPECT_EQ(db.LatestObservation("B", "HK"), std::nullopt);
  const std::vector<std::string_view> countries = {"US", "HK", "TW"};
  EXPECT_EQ(db.LatestObservations("A", countries),
            (std::vector<std::optional<PriceObservation>>{std::nullopt, Observation(200, "A", "HK", "70"),
                                                          Observation(100, "A", "TW", "49.99")}));
  EXPECT_EQ(db.Failure(), HistoryFailure::None);

  const auto saves = db.LatestRateSaves(10);
  ASSERT_TRUE(saves);
  ASSERT_EQ(saves->size(), 2u);
  EXPECT_EQ((*saves)[0].provider, "IP138");  // newest first
  EXPECT_EQ((*saves)[1].provider, "123CHA");
  EXPECT_EQ((*saves)[0].rates[23], "23");
  EXPECT_EQ(db.LatestRateSaves(1)->size(), 1u);
}

TEST_F(HistoryDatabaseTest, TheNewestPriceOfARegionIsFoundBehindManyRunsWithoutIt) {
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(1, "A", "HK", "old"), Observation(1, "A", "TW", "1")}));
  // Twenty runs in which HK did not answer, and another offer in between.
  for (std::int64_t time = 2; time <= 21; ++time) {
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(time, "A", "TW", std::to_string(time)),
                                                              Observation(time, "B", "HK", "b")}));
  }
  const std::vector<std::string_view> countries = {"TW", "HK", "JP"};
  EXPECT_EQ(db.LatestObservations("A", countries),
            (std::vector<std::optional<PriceObservation>>{Observation(21, "A", "TW", "21"), Observation(1, "A", "HK", "old"),
                                                          std::nullopt}));
}

TEST_F(HistoryDatabaseTest, TextsThatNeedEscapingComeBackAsKept) {
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  const std::vector<PriceObservation> odd = {
      {7, "A", "TW", "TWD", "1\"2\\3", "[\"4\"]", "\u00e9"},
      {7, "A", "HK", "HKD", "line\nbreak\ttab\x01", "4,43", "无汇率"},
      {7, "A", "", "", "", "", ""},
  };
  ASSERT_TRUE(db.RecordPrices(odd));
  EXPECT_EQ(*db.Observations("A"), odd);
  EXPECT_EQ(*db.Observations("A", ""), std::vector<PriceObservation>{odd[2]});
}

TEST_F(HistoryDatabaseTest, RowsChangedByOtherHandsAreReportedNotMisread) {
  const std::string good = "[[\"TW\",\"TWD\",\"1\",\"4.43\",\"0.23\"]]";
  struct Case {
    const char* name;
    std::string rows;  // SQL that fills offer_prices and offer_latest
    bool readable;     // read as the one good row, else a damaged file
    bool brokenLink = false;  // the newest row is good: the latest price is found before the damage
  };
  auto row = [](int id, const char* offer, const std::string& prices, const char* previous) {
    return "INSERT INTO offer_prices (rowid, time, offer_id, prices, previous) VALUES (" + std::to_string(id) + ", 1, '" +
           offer + "', '" + prices + "', " + previous + ");";
  };
  const std::string latestA = "INSERT INTO offer_latest VALUES ('A', 2);";
  const Case cases[] = {
      {"well formed", row(2, "A", good, "NULL") + latestA, true},
      {"a chain ending at a deleted row", row(2, "A", good, "1") + latestA, true},
      {"not json", row(2, "A", "not json", "NULL") + latestA, false},
      {"three fields", row(2, "A", "[[\"TW\",\"TWD\",\"1\"]]", "NULL") + latestA, false},
      {"a number", row(2, "A", "[[\"TW\",\"TWD\",\"1\",\"4.43\",2]]", "NULL") + latestA, false},
      {"a bad escape", row(2, "A", "[[\"TW\",\"TWD\",\"1\",\"4.43\",\"\\x\"]]", "NULL") + latestA, false},
      {"text after the array", row(2, "A", good + " tail", "NULL") + latestA, false},
      {"cut short", row(2, "A", good.substr(0, good.size() - 4), "NULL") + latestA, false},
      {"a link to itself", row(2, "A", good, "2") + latestA, false, true},
      {"a link to another offer", row(1, "B", good, "NULL") + row(2, "A", good, "1") + latestA, false, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::filesystem::path file = dir / "QLM.sqlite";
    { HistoryDatabase made(file); }
    ASSERT_EQ(RawConnection(file).Exec(c.rows), SQLITE_OK) << c.name;
    HistoryDatabase db(file);
    ASSERT_TRUE(db.IsOpen());
    const auto all = db.Observations("A");
    EXPECT_EQ(all.has_value(), c.readable) << c.name;
    if (all) {
      EXPECT_EQ(all->size(), 1u) << c.name;
    }
    EXPECT_EQ(db.Failure(), c.readable ? HistoryFailure::None : HistoryFailure::Corrupt) << c.name;
    HistoryDatabase again(file);
    EXPECT_EQ(again.LatestObservation("A", "TW").has_value(), c.readable || c.brokenLink) << c.name;
  }
}

TEST_F(HistoryDatabaseTest, UpgradesFilesOfEachEarlierVersion) {
  // Two runs of two offers, one of them kept in two transactions at one
  // time, and a price kept out of time order.
  const std::vector<std::vector<PriceObservation>> runs = {
      {Observation(100, "A", "TW", "59.99"), Observation(100, "A", "HK", "70"), Observation(100, "B", "TW", "9")},
      {Observation(200, "A", "TW", "49.99")},
      {Observation(200, "A", "US", "5"), Observation(50, "B", "HK", "1")},
  };
  for (int version : {1, 2}) {
    TempDir dir;
    const std::filesystem::path file = dir / "QLM.sqlite";
    {
      HistoryOpenOptions earlier;
      earlier.upgradeTo = version;
      HistoryDatabase db(file, earlier);
      ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
      // The earlier tables, written as the earlier programs wrote them.
      RawConnection raw(file);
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
    EXPECT_EQ(RawConnection(file).Text("PRAGMA user_version"), std::to_string(version));

    HistoryDatabase db(file);
    ASSERT_TRUE(db.IsOpen()) << version << ": " << db.FailureMessage();
    EXPECT_EQ(db.SchemaVersion(), kHistorySchemaVersion);
    EXPECT_EQ(*db.Observations("A"),
              (std::vector<PriceObservation>{Observation(100, "A", "TW", "59.99"), Observation(100, "A", "HK", "70"),
                                             Observation(200, "A", "TW", "49.99"), Observation(200, "A", "US", "5")}))
        << version;
    EXPECT_EQ(*db.Observations("B"),
              (std::vector<PriceObservation>{Observation(50, "B", "HK", "1"), Observation(100, "B", "TW", "9")}))
        << version;
    // One row per offer and time; the view still shows one row per price.
    RawConnection raw(file);
    EXPECT_EQ(raw.Text("SELECT count(*) FROM offer_prices"), "4") << version;
    EXPECT_EQ(raw.Text("SELECT count(*) FROM offer_latest"), "2") << version;
    EXPECT_EQ(raw.Text("SELECT price FROM price_observation WHERE offer_id = 'A' AND country = 'TW' ORDER BY time"),
              "59.99|49.99")
        << version;
    // The upgraded chains go on where they ended.
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(300, "B", "TW", "8")}));
    EXPECT_EQ(db.Observations("B")->size(), 3u) << version;
    EXPECT_EQ(db.LatestObservation("B", "HK"), Observation(50, "B", "HK", "1")) << version;
  }
}

TEST_F(HistoryDatabaseTest, RefusesFilesItCannotUse) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file)> make;
    HistoryFailure expected;
  };
  const Case cases[] = {
      {"newer schema",
       [](const std::filesystem::path& file) { RawConnection(file).Exec("CREATE TABLE t (x); PRAGMA user_version = 4"); },
       HistoryFailure::NewerSchema},
      {"not a database", [](const std::filesystem::path& file) { test::WriteFileBytes(file, "[EX]\nTWD=4.43\n" + std::string(4096, 'x')); },
       HistoryFailure::Corrupt},
      {"damaged database",
       [](const std::filesystem::path& file) {
         { HistoryDatabase made(file); }
         std::string bytes = test::ReadFileBytes(file);
         // Keep the header, overwrite the schema page's contents.
         for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
         test::WriteFileBytes(file, bytes);
         std::filesystem::remove(file.string() + "-wal");
         std::filesystem::remove(file.string() + "-shm");
       },
       HistoryFailure::Corrupt},
      {"folder that is a file",
       [](const std::filesystem::path& file) { test::WriteFileBytes(file.parent_path() / "plain", "x"); },
       HistoryFailure::CannotOpen},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::path file = dir / "QLM.sqlite";
    c.make(file);
    if (std::string(c.name) == "folder that is a file") file = dir / "plain" / "QLM.sqlite";
    const std::string before = test::ReadFileBytes(file);
    HistoryDatabase db(file);
    EXPECT_FALSE(db.IsOpen()) << c.name;
    EXPECT_EQ(db.Failure(), c.expected) << c.name << ": " << db.FailureMessage();
    EXPECT_FALSE(db.FailureMessage().empty()) << c.name;
    EXPECT_FALSE(db.RecordPrices(std::vector<PriceObservation>{Observation(1, "A", "TW", "1")})) << c.name;
    EXPECT_TRUE(test::ReadFileBytes(file) == before) << c.name << ": a refused file is left as it was";
  }
}

TEST_F(HistoryDatabaseTest, ReadOnlyFolderIsRefused) {
  std::filesystem::create_directory(dir_ / "ro");
  ::chmod((dir_ / "ro").c_str(), 0555);
  if (::access((dir_ / "ro").c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write anywhere (root)";
  HistoryDatabase db(dir_ / "ro" / "QLM.sqlite");
  EXPECT_FALSE(db.IsOpen());
  EXPECT_NE(db.Failure(), HistoryFailure::None);
  ::chmod((dir_ / "ro").c_str(), 0755);
}

TEST_F(HistoryDatabaseTest, ALockHeldElsewhereFailsAfterTheBusyTimeout) {
  HistoryOpenOptions options;
  options.busyTimeout = kShortBusyTimeout;
  {
    // A new file that another program is writing (not yet in WAL mode):
    // even opening needs its lock.
    RawConnection other(File());
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE; CREATE TABLE x (y);"), SQLITE_OK);
    HistoryDatabase db(File(), options);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.Failure(), HistoryFailure::Busy) << db.FailureMessage();
    other.Exec("ROLLBACK");
  }
  { HistoryDatabase made(File()); }
  for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
    // Our file, locked by a writer: it opens and reads (WAL), but a write
    // gives up after the timeout.
    RawConnection other(File());
    ASSERT_EQ(other.Exec(lock), SQLITE_OK);
    HistoryDatabase db(File(), options);
    ASSERT_TRUE(db.IsOpen()) << lock << ": " << db.FailureMessage();
    EXPECT_TRUE(db.Observations("A").has_value());
    EXPECT_FALSE(db.RecordPrices(std::vector<PriceObservation>{Observation(1, "A", "TW", "1")})) << lock;
    EXPECT_EQ(db.Failure(), HistoryFailure::Busy) << lock << ": " << db.FailureMessage();
    other.Exec("ROLLBACK");
    EXPECT_TRUE(db.Observations("A")->empty()) << lock << ": the failed run left nothing half-written";
  }
}

TEST_F(HistoryDatabaseTest, PruningDeletesOnlyOlderObservations) {
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{
      Observation(99, "A", "TW", "1"), Observation(100, "A", "TW", "2"), Observation(99, "B", "HK", "3")}));
  // Kept after a newer one (a clock set back): pruned by its own time, and
  // the rows of A around it stay linked.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(50, "A", "HK", "4")}));
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(101, "A", "TW", "5")}));
  RateSave save{1, "IP138", {}};
  ASSERT_TRUE(db.RecordRateSave(save));
  EXPECT_EQ(db.DeleteObservationsBefore(100), 3);
  EXPECT_EQ(*db.Observations("A"),
            (std::vector<PriceObservation>{Observation(100, "A", "TW", "2"), Observation(101, "A", "TW", "5")}));
  EXPECT_TRUE(db.Observations("B")->empty());
  EXPECT_EQ(db.LatestObservation("A", "HK"), std::nullopt);
  EXPECT_EQ(db.LatestRateSaves(5)->size(), 1u);  // rate saves are never pruned
  EXPECT_EQ(db.DeleteObservationsBefore(100), 0);
  // New runs go on from what is left.
  ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{Observation(102, "A", "TW", "6"), Observation(102, "B", "TW", "7")}));
  EXPECT_EQ(db.Observations("A")->size(), 3u);
  EXPECT_EQ(*db.Observations("B"), std::vector<PriceObservation>{Observation(102, "B", "TW", "7")});
}

TEST_F(HistoryDatabaseTest, ALogCopiedInTheBackgroundStaysBoundedAndLosesNothing) {
  HistoryOpenOptions options;
  options.checkpointInBackground = true;
  options.checkpointPages = 8;
  std::vector<PriceObservation> run;
  for (int offer = 0; offer < 40; ++offer) {
    for (const char* country : {"TW", "HK", "US"}) run.push_back(Observation(0, "offer" + std::to_string(offer), country, "1"));
  }
  const std::filesystem::path log = File().string() + "-wal";
  std::uintmax_t largestLog = 0;
  {
    HistoryDatabase db(File(), options);
    ASSERT_TRUE(db.IsOpen()) << db.FailureMessage();
    for (int time = 1; time <= 60; ++time) {
      for (PriceObservation& row : run) row.timeUtc = time;
      ASSERT_TRUE(db.RecordPrices(run)) << db.FailureMessage();
      largestLog = std::max(largestLog, std::filesystem::file_size(log));
    }
  }
  // Whether or not the checkpointer kept up, the writer copies the log
  // itself before it passes four times the pages asked (plus one run).
  EXPECT_LT(largestLog, (4 * 8 + 16) * (4096 + 24) + 32);
  // The last connection's close copied everything into the file.
  EXPECT_FALSE(std::filesystem::exists(log));
  HistoryDatabase db(File());
  ASSERT_TRUE(db.IsOpen());
  EXPECT_EQ(db.Observations("offer7")->size(), 60u * 3u);
  EXPECT_EQ(db.LatestObservation("offer39", "US"), Observation(60, "offer39", "US", "1"));
}

TEST_F(HistoryDatabaseTest, AMissingFileIsMadeOnlyWhenAsked) {
  HistoryOpenOptions options;
  options.create = false;
  HistoryDatabase db(File(), options);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.Failure(), HistoryFailure::CannotOpen);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

}  // namespace
}  // namespace qlm
