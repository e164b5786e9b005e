// The price history between the query, the rate fetch and the window, on the
// in-memory toolkit and a real database file: what a run leaves in the file,
// the marks of changed prices, the rate boxes' tooltips, and a history that
// cannot be kept turning itself off with one notice.
#include "history/price_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ctime>
#include <string>
#include <vector>

#include "prices/cny_text.h"
#include "rates/rate_panel.h"
#include "support/number_text.h"
#include "test_support.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using test::TempDir;

// 2026-12-01 12:00:00 UTC and a day later.
constexpr std::int64_t kFirstDay = 1796126400;
constexpr std::int64_t kSecondDay = kFirstDay + 86400;

// Local times in these tests are UTC, so the texts are known.
class UtcZone {
 public:
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

int Column(std::string_view country) {
  const RegionInfo* region = RegionByCountry(country);
  return region != nullptr ? PriceColumn(region->index) : -1;
}
int IndexOf(std::string_view country) { return Column(country) - kFirstPriceColumn + 1; }

CellHint None(int row, std::string_view country) { return {row, Column(country), std::nullopt, {}}; }

TEST(PriceChangeHint, ComparesInYuanAndFallsBackOnThePrices) {
  UtcZone utc;
  struct Case {
    const char* name;
    PriceObservation previous, now;
    std::optional<Rgb> colour;
    CellTrend trend;
  };
  auto at = [](std::string price, std::string cny) { return PriceObservation{kFirstDay, "A", "TW", "TWD", price, "4.43", cny}; };
  const Case cases[] = {
      {"cheaper in yuan", at("59.99", "13.54"), at("49.99", "11.28"), kCheaperColour, CellTrend::Down},
      {"dearer in yuan", at("59.99", "13.54"), at("69.99", "15.8"), kDearerColour, CellTrend::Up},
      // The CNY text decides, not the price: a price up at a better rate.
      {"price up, yuan down", at("60", "13.54"), at("61", "13.5"), kCheaperColour, CellTrend::Down},
      {"same number, other text", at("59.9", "13.52"), at("59.90", "13.52"), std::nullopt, CellTrend::None},
      {"no rate now: the prices", at("59.99", "13.54"), at("49.99", "无汇率"), kCheaperColour, CellTrend::Down},
      {"no rate before: the prices", at("59.99", "无汇率"), at("69.99", "15.8"), kDearerColour, CellTrend::Up},
      {"no price any more", at("59.99", "13.54"), at("0", "0"), kCheaperColour, CellTrend::Down},
  };
  for (const Case& c : cases) {
    const CellHint hint = PriceChangeHint(3, 6, c.previous, c.now);
    EXPECT_EQ(hint.colour, c.colour) << c.name;
    EXPECT_EQ(hint.trend, c.trend) << c.name;
    EXPECT_EQ(hint.toolTip, "上次: " + c.previous.priceText + " (2026-12-01)") << c.name;
    EXPECT_EQ(hint.row, 3);
    EXPECT_EQ(hint.column, kFirstPriceColumn);
  }
}

TEST(RateProvenanceTexts, NameTheProviderAndTheMinute) {
  UtcZone utc;
  EXPECT_EQ(RateProviderName("汇率接口:123CHA"), "123CHA");
  EXPECT_EQ(RateProviderName("汇率接口:IP138"), "IP138");
  EXPECT_EQ(RateProviderName("IP138"), "IP138");
  EXPECT_EQ(RateSaveToolTip(RateSave{kFirstDay + 31 * 60, "IP138", {}}), "IP138, 2026-12-01 12:31");
}

class PriceHistoryTest : public ::testing::Test {
 protected:
  PriceHistoryTest() {
    list().AppendRows(std::vector<RowTexts>{{"A"}, {"B"}, {"C"}});
  }

  PriceHistoryOptions Options() {
    PriceHistoryOptions options;
    options.busyTimeout = std::chrono::milliseconds(100);
    options.clock = [this] { return now_; };
    options.offLog = [this](const std::string& line) { offLines_.push_back(line); };
    return options;
  }

  GameList& list() { return ui_.List(); }
  std::filesystem::path File() const { return dir_ / "QLM.sqlite"; }

  // A run that filed `prices` (offer, country, price) at rate 4.43 everywhere
  // and wrote the rows of `offers` (rows 0, 1, 2 hold A, B, C).
  static PriceRun Run(const std::vector<std::tuple<std::string, std::string, std::string>>& prices,
                      const std::vector<std::string>& offers, std::string rate = "4.43") {
    PriceRun run;
    for (const auto& [offer, country, price] : prices) {
      run.filed.push_back({offer, IndexOf(country), price, rate, CnyText(price, TextToSingle(rate))});
    }
    for (const std::string& offer : offers) {
      run.rows.push_back(offer[0] - 'A');
      run.rowOfferIds.push_back(offer);
    }
    return run;
  }

  std::vector<PriceObservation> Kept(const std::string& offer) {
    HistoryDatabase db(File());
    return db.Observations(offer).value_or(std::vector<PriceObservation>{});
  }

  UtcZone utc_;
  TempDir dir_;
  MemoryToolkit ui_;
  std::int64_t now_ = kFirstDay;
  std::vector<std::string> offLines_;
};

TEST_F(PriceHistoryTest, ARunIsKeptWithItsRatesAndYuan) {
  PriceHistory history(dir_.path(), Options());
  // B was listed twice by the TW answer: the later entry is the one filed.
  history.RecordRun(Run({{"A", "TW", "59.99"}, {"B", "TW", "1"}, {"B", "TW", "2"}, {"A", "HK", "0"}}, {"A", "B"}), ui_);
  EXPECT_EQ(Kept("A"), (std::vector<PriceObservation>{{kFirstDay, "A", "TW", "TWD", "59.99", "4.43", "13.54"},
                                                      {kFirstDay, "A", "HK", "HKD", "0", "4.43", "0"}}));
  EXPECT_EQ(Kept("B"), (std::vector<PriceObservation>{{kFirstDay, "B", "TW", "TWD", "2", "4.43", "0.45"}}));
  // A rate that reads as 0 is kept as typed, with the yuan text the cell showed.
  now_ = kSecondDay;
  history.RecordRun(Run({{"C", "TW", "5"}}, {"C"}, "0"), ui_);
  EXPECT_EQ(Kept("C"), (std::vector<PriceObservation>{{kSecondDay, "C", "TW", "TWD", "5", "0", "无汇率"}}));
  EXPECT_FALSE(history.IsOff());
  EXPECT_TRUE(offLines_.empty());
  EXPECT_TRUE(ui_.TextHistory(kPriceLabel).empty());  // a history that works says nothing
}

TEST_F(PriceHistoryTest, ChangedPricesAreMarkedAndUnchangedOnesCleared) {
  PriceHistory history(dir_.path(), Options());
  history.RecordRun(Run({{"A", "TW", "59.99"}, {"A", "HK", "70"}, {"A", "US", "9.99"}, {"B", "TW", "5"}}, {"A", "B"}), ui_);
  // Nothing to compare with yet.
  for (int row : {0, 1}) {
    for (const char* country : {"TW", "HK", "US"}) EXPECT_EQ(ui_.MemoryList().HintOf(row, Column(country)), None(row, country));
  }

  now_ = kSecondDay;
  history.RecordRun(Run({{"A", "TW", "49.99"}, {"A", "HK", "80"}, {"A", "US", "9.99"}, {"A", "JP", "100"}, {"B", "TW", "6"}},
                        {"A", "B"}),
                    ui_);
  const MemoryGameList& shown = ui_.MemoryList();
  EXPECT_EQ(shown.HintOf(0, Column("TW")),
            (CellHint{0, Column("TW"), kCheaperColour, "上次: 59.99 (2026-12-01)", CellTrend::Down}));
  EXPECT_EQ(shown.HintOf(0, Column("HK")), (CellHint{0, Column("HK"), kDearerColour, "上次: 70 (2026-12-01)", CellTrend::Up}));
  EXPECT_EQ(shown.HintOf(0, Column("US")), None(0, "US"));  // the same price
  EXPECT_EQ(shown.HintOf(0, Column("JP")), None(0, "JP"));  // first seen
  EXPECT_EQ(shown.HintOf(1, Column("TW")), (CellHint{1, Column("TW"), kDearerColour, "上次: 5 (2026-12-01)", CellTrend::Up}));
  EXPECT_EQ(list().CellText(0, Column("TW")), "");  // the text is the query's, not the history's

  // A third run with the same prices takes the marks away again.
  now_ = kSecondDay + 60;
  history.RecordRun(Run({{"A", "TW", "49.99"}, {"A", "HK", "80"}}, {"A"}), ui_);
  EXPECT_EQ(shown.HintOf(0, Column("TW")), None(0, "TW"));
  EXPECT_EQ(shown.HintOf(0, Column("HK")), None(0, "HK"));
  EXPECT_EQ(shown.HintOf(1, Column("TW")).colour, kDearerColour);  // B was not in this run
}

// A run stopped (or failed) before a region's answer filed nothing there:
// the cell still shows the price its mark was made for, and keeps the mark.
TEST_F(PriceHistoryTest, ARegionTheRunFiledNothingForKeepsItsMark) {
  PriceHistory history(dir_.path(), Options());
  history.RecordRun(Run({{"A", "TW", "59.99"}, {"A", "HK", "70"}}, {"A"}), ui_);
  now_ = kSecondDay;
  history.RecordRun(Run({{"A", "TW", "49.99"}, {"A", "HK", "80"}}, {"A"}), ui_);
  const CellHint hk{0, Column("HK"), kDearerColour, "上次: 70 (2026-12-01)", CellTrend::Up};
  ASSERT_EQ(ui_.MemoryList().HintOf(0, Column("HK")), hk);

  now_ = kSecondDay + 60;
  history.RecordRun(Run({{"A", "TW", "49.99"}}, {"A"}), ui_);  // stopped after TW
  EXPECT_EQ(ui_.MemoryList().HintOf(0, Column("TW")), None(0, "TW")) << "TW answered the same price";
  EXPECT_EQ(ui_.MemoryList().HintOf(0, Column("HK")), hk);
}

TEST_F(PriceHistoryTest, MarksFollowARowThatMovedBeforeTheRecord) {
  PriceHistory history(dir_.path(), Options());
  history.RecordRun(Run({{"C", "TW", "10"}}, {"C"}), ui_);
  // C moved to the top between the cells and the record (a sort).
  list().SetSortValues({SortValue(std::int64_t{1}), SortValue(std::int64_t{2}), SortValue(std::int64_t{3})});
  list().SortRows([](const SortValue& a, const SortValue& b) { return std::get<std::int64_t>(a) < std::get<std::int64_t>(b) ? 1 : -1; });
  ASSERT_EQ(list().CellText(0, 0), "C");
  now_ = kSecondDay;
  history.RecordRun(Run({{"C", "TW", "8"}}, {"C"}), ui_);  // says row 2, where C stood
  EXPECT_EQ(ui_.MemoryList().HintOf(0, Column("TW")).colour, kCheaperColour);
  EXPECT_EQ(ui_.MemoryList().HintOf(2, Column("TW")), None(2, "TW"));
}

TEST_F(PriceHistoryTest, AHistoryThatCannotBeKeptTurnsOffWithOneNotice) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"not a database", [](const std::filesystem::path& file) { test::WriteFileBytes(file, std::string(8192, 'q')); },
       "数据库文件已损坏或不是数据库"},
      {"newer schema",
       [](const std::filesystem::path& file) {
         sqlite3* db = nullptr;
         sqlite3_open(file.c_str(), &db);
         sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "数据库由较新版本的程序创建"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.spoil(dir / "QLM.sqlite");
    MemoryToolkit ui;
    ui.List().AppendRow("A");
    offLines_.clear();
    PriceHistory history(dir.path(), Options());
    history.RecordRun(Run({{"A", "TW", "59.99"}}, {"A"}), ui);
    history.RecordRun(Run({{"A", "TW", "49.99"}}, {"A"}), ui);
    history.RatesSaved("汇率接口:IP138", {}, ui);
    EXPECT_TRUE(history.IsOff()) << c.name;
    // Told once, in a box of its own: the label "price" keeps the ranking.
    EXPECT_EQ(ui.Messages(), (std::vector<ShownMessage>{{"提示", std::string("价格历史已停用: ") + c.reason}})) << c.name;
    EXPECT_TRUE(ui.TextHistory(kPriceLabel).empty()) << c.name;
    // Each run and the save wait beside the file for a program that can write it.
    ASSERT_EQ(offLines_.size(), 4u) << c.name;
    EXPECT_TRUE(offLines_[0].starts_with("price history off: ")) << offLines_[0];
    for (std::size_t i = 1; i < offLines_.size(); ++i) {
      EXPECT_THAT(offLines_[i], ::testing::HasSubstr(" waits in " + (dir / "QLM.pending").string() + "/")) << c.name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "QLM.pending"), {}), 3) << c.name;
    EXPECT_EQ(ui.MemoryList().HintOf(0, Column("TW")), None(0, "TW")) << c.name;
    EXPECT_EQ(ui.ToolTip("新台币_edit"), "") << c.name;
  }
}

// Another program's connection holding the write lock of the file.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    ok_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~HeldLock() { Release(); }
  bool ok() const { return ok_; }
  void Release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

TEST_F(PriceHistoryTest, RunsMadeWhileTheFileIsLockedAreWrittenOnceItIsFree) {
  PriceHistory history(dir_.path(), Options());
  history.RecordRun(Run({{"A", "TW", "1"}}, {"A"}), ui_);
  HeldLock lock(File());
  ASSERT_TRUE(lock.ok());
  std::array<std::string, kRegionCount> rates;
  rates.fill("4.43");
  now_ = kSecondDay;
  history.RecordRun(Run({{"A", "TW", "2"}}, {"A"}), ui_);
  history.RatesSaved("汇率接口:IP138", rates, ui_);
  now_ = kSecondDay + 60;
  history.RecordRun(Run({{"A", "TW", "3"}}, {"A"}), ui_);
  // Nothing is turned off; the window says once where the runs wait, and a
  // line per run names its file. Nothing waits in memory.
  EXPECT_FALSE(history.IsOff());
  EXPECT_EQ(ui_.Messages(),
            (std::vector<ShownMessage>{{"提示", "价格历史暂时无法写入, 本次结果已保存, 下次写入时自动加入: " +
                                                   (dir_ / "QLM.pending").string()}}));
  EXPECT_EQ(history.PendingCount(), 0u);
  EXPECT_EQ(history.LastKept(), RunKept::Waiting);
  ASSERT_EQ(offLines_.size(), 3u);
  for (const std::string& line : offLines_) {
    EXPECT_THAT(line, ::testing::MatchesRegex(".*: database is locked; this (run|rate save) waits in .*\\.run and is "
                                              "added by the next program that writes the history"));
  }
  // The marks and the tooltips go by what is kept in memory.
  EXPECT_EQ(ui_.MemoryList().HintOf(0, Column("TW")).toolTip, "上次: 2 (2026-12-02)");
  EXPECT_EQ(ui_.ToolTip(RateBoxTable()[0].editBox), "IP138, 2026-12-02 12:00");

  lock.Release();
  now_ = kSecondDay + 120;
  history.RecordRun(Run({{"A", "TW", "4"}}, {"A"}), ui_);
  EXPECT_EQ(history.LastKept(), RunKept::Written);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "QLM.pending"));
  std::vector<std::string> prices;
  for (const PriceObservation& kept : Kept("A")) prices.push_back(kept.priceText);
  EXPECT_EQ(prices, (std::vector<std::string>{"1", "2", "3", "4"}));
  HistoryDatabase db(File());
  ASSERT_EQ(db.LatestRateSaves(5)->size(), 1u);
  EXPECT_EQ(db.LatestRateSaves(5)->front().timeUtc, kSecondDay);
  ASSERT_EQ(offLines_.size(), 4u);
  EXPECT_THAT(offLines_[3], ::testing::EndsWith(": added 3 runs that waited in " + (dir_ / "QLM.pending").string()));
  EXPECT_EQ(ui_.Messages().size(), 1u);
}

// Only when no file can wait beside the history (here a file stands where
// its folder would go) does a run wait in memory.
TEST_F(PriceHistoryTest, WhatIsKeptInMemoryIsWrittenAtTheCloseOrSaidToBeLost) {
  { PriceHistory first(dir_.path(), Options()); first.RecordRun(Run({{"A", "TW", "1"}}, {"A"}), ui_); }
  test::WriteFileBytes(dir_ / "QLM.pending", "");
  {
    HeldLock lock(File());
    PriceHistory history(dir_.path(), Options());
    history.RecordRun(Run({{"A", "TW", "2"}}, {"A"}), ui_);
    lock.Release();
  }
  EXPECT_EQ(Kept("A").size(), 2u);

  offLines_.clear();
  {
    HeldLock lock(File());
    PriceHistoryOptions options = Options();
    options.closeWait = std::chrono::milliseconds(50);
    PriceHistory history(dir_.path(), options);
    history.RecordRun(Run({{"A", "TW", "3"}, {"A", "HK", "4"}}, {"A"}), ui_);
  }
  EXPECT_EQ(Kept("A").size(), 2u);
  ASSERT_EQ(offLines_.size(), 2u);
  EXPECT_THAT(offLines_[0], ::testing::HasSubstr("so it is kept in memory until this program can write the history"));
  EXPECT_THAT(offLines_[1], ::testing::HasSubstr(": 2 prices kept in memory could be neither written nor kept beside "
                                                 "it, and are lost: database is locked"));
}

TEST_F(PriceHistoryTest, WhatWaitsInMemoryIsBounded) {
  // Eleven runs of 300 offers while the file stays locked: the oldest go.
  PriceHistory history(dir_.path(), Options());
  { HistoryDatabase made(File()); }
  test::WriteFileBytes(dir_ / "QLM.pending", "");  // no file can wait beside it
  HeldLock lock(File());
  std::vector<std::tuple<std::string, std::string, std::string>> prices;
  for (int offer = 0; offer < 300; ++offer) {
    for (const RegionInfo& region : RegionTable()) prices.emplace_back("X" + std::to_string(offer), region.countryCode, "1");
  }
  const PriceRun run = Run(prices, {});
  for (int i = 0; i < 11; ++i) history.RecordRun(run, ui_);
  EXPECT_EQ(history.PendingCount(), kMaxPendingObservations);
  ASSERT_EQ(offLines_.size(), 2u);
  EXPECT_TRUE(offLines_[1].ends_with("still not writable; the 7200 oldest prices kept in memory are dropped")) << offLines_[1];
}

TEST_F(PriceHistoryTest, AFullDiskTurnsTheHistoryOffInItsOwnWords) {
  { PriceHistory first(dir_.path(), Options()); first.RecordRun(Run({{"A", "TW", "1"}}, {"A"}), ui_); }
  PriceHistoryOptions options = Options();
  options.maxPageCount = 1;  // no page more than the file has
  PriceHistory history(dir_.path(), options);
  std::vector<std::tuple<std::string, std::string, std::string>> prices;
  for (int offer = 0; offer < 300; ++offer) prices.emplace_back("X" + std::to_string(offer), "TW", "1");
  history.RecordRun(Run(prices, {"A"}), ui_);
  EXPECT_TRUE(history.IsOff());
  EXPECT_EQ(ui_.Messages(), (std::vector<ShownMessage>{{"提示", "价格历史已停用: 磁盘已满"}}));
  ASSERT_EQ(offLines_.size(), 2u);
  EXPECT_TRUE(offLines_[0].ends_with(": disk full (database or disk is full)")) << offLines_[0];
  EXPECT_THAT(offLines_[1], ::testing::HasSubstr(" waits in "));  // the disk of the test has room for that
  EXPECT_EQ(Kept("A").size(), 1u);
}

TEST_F(PriceHistoryTest, RateBoxesSayWhereTheirRatesCameFrom) {
  std::array<std::string, kRegionCount> rates;
  for (std::size_t k = 0; k < rates.size(); ++k) rates[k] = std::to_string(k + 1) + ".5";
  const std::string box0(RateBoxTable()[0].editBox);
  const std::string box1(RateBoxTable()[1].editBox);
  {
    PriceHistory history(dir_.path(), Options());
    history.RatesSaved("汇率接口:123CHA", rates, ui_);  // an older save with other texts
    now_ = kFirstDay + 31 * 60;
    rates[1] = "9.9";
    for (std::size_t k = 0; k < rates.size(); ++k) ui_.SetText(RateBoxTable()[k].editBox, rates[k]);
    history.RatesSaved("汇率接口:IP138", rates, ui_);
    EXPECT_EQ(ui_.ToolTip(box0), "IP138, 2026-12-01 12:31");
    EXPECT_EQ(ui_.ToolTip(box1), "IP138, 2026-12-01 12:31");

    // A key that changes nothing (an arrow) leaves the tooltip; typing does not.
    EXPECT_TRUE(history.OnRateBoxEdited(ui_, box0));
    EXPECT_EQ(ui_.ToolTip(box0), "IP138, 2026-12-01 12:31");
    ui_.SetText(box0, "1.55");
    EXPECT_TRUE(history.OnRateBoxEdited(ui_, box0));
    EXPECT_EQ(ui_.ToolTip(box0), "手动输入");
    EXPECT_EQ(ui_.ToolTip(box1), "IP138, 2026-12-01 12:31");
    EXPECT_FALSE(history.OnRateBoxEdited(ui_, kSearchBox));
  }

  // The next start: each box names the latest save that holds its text.
  MemoryToolkit next;
  for (std::size_t k = 0; k < rates.size(); ++k) next.SetText(RateBoxTable()[k].editBox, rates[k]);
  next.SetText(box1, "2.5");     // only the older save had this
  next.SetText(RateBoxTable()[2].editBox, "7.77");  // no save had this (typed before the last save)
  PriceHistory history(dir_.path(), Options());
  history.ShowRateProvenance(next);
  EXPECT_EQ(next.ToolTip(box0), "IP138, 2026-12-01 12:31");
  EXPECT_EQ(next.ToolTip(box1), "123CHA, 2026-12-01 12:00");
  EXPECT_EQ(next.ToolTip(RateBoxTable()[2].editBox), "");
  next.SetText(box1, "2.6");
  history.OnRateBoxEdited(next, box1);
  EXPECT_EQ(next.ToolTip(box1), "手动输入");
}

}  // namespace
}  // namespace qlm
