// The price history's cost, on database files in a temporary folder. The
// large file holds 1,000,000 observations: 4,166 offers in the 24 regions,
// each queried 10 times, the runs written one after the other through the
// program's own RecordPrices, as queries add them over the days.
//
// BM_RecordHistory: what a query run of 300 of those offers in the 24
// regions adds after its cells are written, against the large file: the
// previous price of each of the 7,200 prices looked up, the 7,200 kept in
// one transaction, the changed cells marked. /0 with the history object the
// program keeps (the previous prices of its offers come from memory after
// its first run), /1 as the first query after start-up (all 7,200 read from
// the file). Budget: at most 0.25 of BM_PriceQueryAt50ms/6
// (price_query_bench.cpp), in the same run.
//
// BM_HistoryLookup/N: the whole history of one offer (24 regions, 10
// observations each) from a file of N observations. Budget: /1000000 at
// most 1.5 times /10000: the offer's observations are one range of the
// primary key's index.
//
// BM_RegionQuery: the all-time low per region of one offer in the large
// file, the second example query of docs/history.md as a user runs it.
// Budget: at most 2 times BM_HistoryLookup/1000000.
//
// BM_HistoryFileSize: the large file's size (counters, one iteration),
// against the same observations in a file of version 3. Budget: v4 at most
// 1.2 times v3.
//
// BM_PruneWhileRecording: qlm history --vacuum-before on a copy of the large
// file, deleting its older half, while another connection keeps a run (one
// offer in the 24 regions) every 20 ms, as the window would. Counters: the
// seconds of deleting and of compacting, and the longest any of those writes
// waited for the lock in each phase; beside them, one DELETE of the same rows
// in a single transaction (what pruning did before), whose length is how long
// it held the lock.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "history/history_database.h"
#include "history/price_history.h"
#include "prices/cny_text.h"
#include "window/memory_toolkit.h"
#include "support/region_table.h"

namespace {

constexpr int kRunOffers = 300;
constexpr int kObservationsPerRegion = 10;
constexpr std::int64_t kLargeFile = 1000000;
constexpr std::int64_t kFirstDay = 1796126400;  // 2026-12-01 12:00 UTC
const std::string kLookedUpOffer = "Origin.OFR.50.0004242";

// A folder of its own for this process's files, removed when it ends.
class BenchFolder {
 public:
  BenchFolder()
      : path_(std::filesystem::temp_directory_path() / ("qlm-history-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

std::string OfferId(int i) {
  std::string digits = std::to_string(i);
  return "Origin.OFR.50." + std::string(7 - std::min<std::size_t>(7, digits.size()), '0') + digits;
}

// The offers of a file of `size` observations, the looked-up one first.
std::vector<std::string> OffersOf(std::int64_t size) {
  std::vector<std::string> offers;
  const std::int64_t count = size / (qlm::kRegionCount * kObservationsPerRegion);
  for (std::int64_t offer = 0; offer < count; ++offer) {
    offers.push_back(offer == 0 ? kLookedUpOffer : OfferId(static_cast<int>(offer) + 100000));
  }
  return offers;
}

// Calls `add` with the observations of a file of `size`, a batch at a time,
// time outermost.
template <typename Add>
void ForEachBatch(std::int64_t size, Add add) {
  const std::vector<std::string> offers = OffersOf(size);
  std::vector<qlm::PriceObservation> batch;
  for (int time = 0; time < kObservationsPerRegion; ++time) {
    for (const std::string& id : offers) {
      for (const qlm::RegionInfo& region : qlm::RegionTable()) {
        batch.push_back({kFirstDay + time * 86400, id, std::string(region.countryCode), std::string(region.currencyCode),
                         "59.99", "4.43", "13.54"});
      }
      if (batch.size() >= static_cast<std::size_t>(kRunOffers * qlm::kRegionCount)) {
        add(batch);
        batch.clear();
      }
    }
    if (!batch.empty()) add(batch);
    batch.clear();
  }
}

// A file of `size` observations, made once, written as query runs of 300
// offers each; closed, so that its log is in the file.
const std::filesystem::path& FileOf(std::int64_t size) {
  static std::map<std::int64_t, std::filesystem::path> made;
  auto [at, added] = made.try_emplace(size, Folder().path() / ("history-" + std::to_string(size) + ".sqlite"));
  if (added) {
    qlm::HistoryDatabase db(at->second);
    ForEachBatch(size, [&](const std::vector<qlm::PriceObservation>& run) { db.RecordPrices(run); });
  }
  return at->second;
}

// The open database of `size` observations, for the lookups.
qlm::HistoryDatabase& DatabaseOf(std::int64_t size) {
  static std::map<std::int64_t, std::unique_ptr<qlm::HistoryDatabase>> open;
  auto& db = open[size];
  if (!db) db = std::make_unique<qlm::HistoryDatabase>(FileOf(size));
  return *db;
}

// Arg 0: the same history object for every run, as the program keeps it.
// Arg 1: a new object per run, as in the first query after the program starts.
void BM_RecordHistory(benchmark::State& state) {
  const bool firstRunOfSession = state.range(0) != 0;
  // A copy of the large file for each round of timing: the runs add to it.
  const std::filesystem::path folder = Folder().path() / ("record-" + std::to_string(state.range(0)));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(FileOf(kLargeFile), folder / std::string(qlm::kHistoryFileName));
  std::int64_t now = kFirstDay + kObservationsPerRegion * 86400;
  qlm::PriceHistoryOptions options;
  options.clock = [&now] { return now; };
  auto history = std::make_unique<qlm::PriceHistory>(folder, options);

  qlm::MemoryToolkit ui;
  ui.SetTextHistoryEnabled(false);
  qlm::PriceRun run;
  const std::vector<std::string> offers = OffersOf(kLargeFile);
  for (int i = 0; i < kRunOffers; ++i) {
    run.rows.push_back(ui.List().AppendRow(offers[static_cast<std::size_t>(i)]));
    run.rowOfferIds.push_back(offers[static_cast<std::size_t>(i)]);
  }
  int round = 0;
  bool off = false;
  for (auto _ : state) {
    state.PauseTiming();
    // Every other run changes every price, so half the runs mark all cells.
    run.filed.clear();
    for (const qlm::RegionInfo& region : qlm::RegionTable()) {
      for (int i = 0; i < kRunOffers; ++i) {
        // Converted by the query, before the run reaches the history.
        std::string price = std::to_string(50 + i % 40) + (round % 2 ? ".99" : ".49");
        std::string cny = qlm::CnyText(price, 4.43f);
        run.filed.push_back({offers[static_cast<std::size_t>(i)], region.index, std::move(price), "4.43", std::move(cny)});
      }
    }
    ++round;
    now += 60;
    if (firstRunOfSession) {
      history.reset();  // the program before ends: the log is copied into the file
      history = std::make_unique<qlm::PriceHistory>(folder, options);
      qlm::PriceRun none;  // opens the file outside the timing, as start-up does
      history->RecordRun(none, ui);
    }
    state.ResumeTiming();
    history->RecordRun(run, ui);
    off = off || history->IsOff();
  }
  if (off) state.SkipWithError("the history turned itself off");
  state.counters["prices"] = kRunOffers * qlm::kRegionCount;
}
BENCHMARK(BM_RecordHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_HistoryLookup(benchmark::State& state) {
  qlm::HistoryDatabase& db = DatabaseOf(state.range(0));
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto found = db.Observations(kLookedUpOffer);
    rows = found ? found->size() : 0;
    benchmark::DoNotOptimize(rows);
  }
  if (rows != static_cast<std::size_t>(qlm::kRegionCount * kObservationsPerRegion)) {
    state.SkipWithError("the offer's history is not all there");
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_HistoryLookup)->Arg(10000)->Arg(kLargeFile)->Unit(benchmark::kMicrosecond);

// The ```sql block number `index` (from 0) of docs/history.md.
std::string DocumentedQuery(int index) {
  std::ifstream in(std::filesystem::path(QLM_SOURCE_DIR) / "docs" / "history.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  std::size_t at = 0;
  for (int i = 0;; ++i) {
    at = doc.find("```sql\n", at);
    if (at == std::string::npos) return {};
    at += 7;
    if (i == index) return doc.substr(at, doc.find("```", at) - at);
  }
}

void BM_RegionQuery(benchmark::State& state) {
  std::string sql = DocumentedQuery(1);
  const std::string documentedOffer = "'Origin.OFR.50.0000001'";
  const std::size_t offer = sql.find(documentedOffer);
  if (offer == std::string::npos) {
    state.SkipWithError("docs/history.md has no all-time low query of Origin.OFR.50.0000001");
    return;
  }
  sql.replace(offer, documentedOffer.size(), "'" + kLookedUpOffer + "'");
  sqlite3* db = nullptr;
  sqlite3_open_v2(FileOf(kLargeFile).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  int rows = 0;
  for (auto _ : state) {
    rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_double(statement, 2));
      ++rows;
    }
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (rows != qlm::kRegionCount) state.SkipWithError("not one row per region");
  state.counters["rows"] = rows;
}
BENCHMARK(BM_RegionQuery)->Unit(benchmark::kMicrosecond);

// The same observations in a file of version 3: the rows of version 2
// written as that program wrote them, then brought up to 3 by the upgrade
// steps that shipped (which also compacts the file).
std::uintmax_t Version3Size(std::int64_t size) {
  const std::filesystem::path file = Folder().path() / "version3.sqlite";
  std::filesystem::remove(file);
  qlm::HistoryOpenOptions two;
  two.upgradeTo = 2;
  { qlm::HistoryDatabase made(file, two); }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO price_observation VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &insert, nullptr);
  ForEachBatch(size, [&](const std::vector<qlm::PriceObservation>& run) {
    for (const qlm::PriceObservation& row : run) {
      sqlite3_bind_int64(insert, 1, row.timeUtc);
      int column = 2;
      for (const std::string* text : {&row.offerId, &row.countryCode, &row.currency, &row.priceText, &row.rateText, &row.cnyText}) {
        sqlite3_bind_text(insert, column++, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
  });
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  qlm::HistoryOpenOptions three;
  three.upgradeTo = 3;
  { qlm::HistoryDatabase upgraded(file, three); }
  const std::uintmax_t bytes = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  return bytes;
}

void BM_HistoryFileSize(benchmark::State& state) {
  const std::filesystem::path& file = FileOf(kLargeFile);
  double v4 = 0;
  double compacted = 0;
  for (auto _ : state) {
    v4 = static_cast<double>(std::filesystem::file_size(file));
    // The same file compacted, as the upgrade from version 3 leaves it.
    const std::filesystem::path copy = Folder().path() / "compacted.sqlite";
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    sqlite3_open(copy.c_str(), &db);
    sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    compacted = static_cast<double>(std::filesystem::file_size(copy));
    std::filesystem::remove(copy);
  }
  const double v3 = static_cast<double>(Version3Size(kLargeFile));
  const double observations = static_cast<double>(OffersOf(kLargeFile).size()) * qlm::kRegionCount * kObservationsPerRegion;
  state.counters["v3_bytes"] = v3;
  state.counters["v4_bytes"] = v4;
  state.counters["v4_compacted_bytes"] = compacted;
  state.counters["v4_vs_v3"] = v4 / v3;
  state.counters["v4_compacted_vs_v3"] = compacted / v3;
  state.counters["v4_bytes_per_observation"] = v4 / observations;
}
BENCHMARK(BM_HistoryFileSize)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PruneWhileRecording(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::filesystem::path file = Folder().path() / "prune.sqlite";
  const std::int64_t half = kFirstDay + kObservationsPerRegion / 2 * 86400;
  double deleting = 0, compacting = 0, single = 0;
  std::atomic<double> longestWaitDeleting{0}, longestWaitCompacting{0};
  std::int64_t deleted = 0;
  for (auto _ : state) {
    std::filesystem::copy_file(FileOf(kLargeFile), file, std::filesystem::copy_options::overwrite_existing);
    std::atomic<int> phase{0};  // 0 deleting, 1 compacting, 2 done
    std::thread writer([&] {
      qlm::HistoryDatabase db(file);
      std::vector<qlm::PriceObservation> run;
      for (const qlm::RegionInfo& region : qlm::RegionTable()) {
        run.push_back({kFirstDay + 30 * 86400, "Origin.OFR.50.9999999", std::string(region.countryCode),
                       std::string(region.currencyCode), "1", "1", "1"});
      }
      while (phase != 2) {
        const int now = phase;
        const auto start = Clock::now();
        db.RecordPrices(run);
        const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::atomic<double>& longest = now == 0 ? longestWaitDeleting : longestWaitCompacting;
        if (waited > longest) longest = waited;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    qlm::HistoryDatabase db(file);
    const auto start = Clock::now();
    deleted = db.DeleteObservationsBefore(half).deleted;
    const auto middle = Clock::now();
    phase = 1;
    db.Compact();
    phase = 2;
    compacting = std::chrono::duration<double>(Clock::now() - middle).count();
    deleting = std::chrono::duration<double>(middle - start).count();
    writer.join();
  }
  // The same deletion as one transaction, on a fresh copy.
  std::filesystem::copy_file(FileOf(kLargeFile), file, std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  const std::string sql = "BEGIN IMMEDIATE; DELETE FROM observation WHERE run_id IN (SELECT id FROM run WHERE time < " +
                          std::to_string(half) + "); DELETE FROM run WHERE time < " + std::to_string(half) +
                          " AND kind <> 'rate'; COMMIT;";
  const auto start = Clock::now();
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  single = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_close(db);
  std::filesystem::remove(file);
  state.counters["deleted"] = static_cast<double>(deleted);
  state.counters["deleting_s"] = deleting;
  state.counters["compacting_s"] = compacting;
  state.counters["longest_write_wait_deleting_ms"] = longestWaitDeleting.load();
  state.counters["longest_write_wait_compacting_ms"] = longestWaitCompacting.load();
  state.counters["one_transaction_s"] = single;
}
BENCHMARK(BM_PruneWhileRecording)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
