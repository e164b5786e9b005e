// The price history's cost, on database files in a temporary folder.
//
// BM_RecordHistory: what a query run of 300 offers in the 24 regions adds
// after its cells are written: the previous price of each of the 7,200
// prices looked up, the 7,200 kept in one transaction, the changed cells
// marked. Budget: at most 0.1 of BM_PriceQuery/6 (price_query_bench.cpp),
// in the same run. The file grows by 7,200 observations per iteration.
//
// BM_HistoryLookup/N: the whole history of one offer (24 regions, 10
// observations each) from a database of N observations, built once per size.
// Budget: /1000000 at most 2 times /10000: an offer's rows are reached from
// its entry in offer_latest and then link by link, a lookup of a row id
// each, so the cost does not grow with the file's size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "history/history_database.h"
#include "history/price_history.h"
#include "window/memory_toolkit.h"
#include "window/region_table.h"

namespace {

constexpr int kRunOffers = 300;
constexpr int kObservationsPerRegion = 10;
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

// Arg 0: the same history object for every run, as the program keeps it
// (the previous prices of the offers come from memory after its first run).
// Arg 1: a new object per run, as in the first query after the program starts
// (the previous price of each of the 7,200 is read from the file).
void BM_RecordHistory(benchmark::State& state) {
  const bool firstRunOfSession = state.range(0) != 0;
  const std::filesystem::path folder = Folder().path() / ("record-" + std::to_string(state.range(0)));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::int64_t now = 1796126400;
  qlm::PriceHistoryOptions options;
  options.clock = [&now] { return now; };
  auto history = std::make_unique<qlm::PriceHistory>(folder, options);

  qlm::MemoryToolkit ui;
  ui.SetTextHistoryEnabled(false);
  qlm::PriceRun run;
  run.rateTexts.fill("4.43");
  for (int i = 0; i < kRunOffers; ++i) {
    const std::string id = OfferId(i);
    run.rows.push_back(ui.List().AppendRow(id));
    run.rowOfferIds.push_back(id);
  }
  int round = 0;
  bool off = false;
  for (auto _ : state) {
    state.PauseTiming();
    // Every other run changes every price, so half the runs mark all cells.
    run.filed.clear();
    for (const qlm::RegionInfo& region : qlm::RegionTable()) {
      for (int i = 0; i < kRunOffers; ++i) {
        run.filed.push_back({OfferId(i), region.index, std::to_string(50 + i % 40) + (round % 2 ? ".99" : ".49")});
      }
    }
    ++round;
    now += 60;
    if (firstRunOfSession) {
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

// A database of `size` observations, one offer among them with 24 x 10.
qlm::HistoryDatabase& DatabaseOf(std::int64_t size) {
  static std::map<std::int64_t, std::unique_ptr<qlm::HistoryDatabase>> made;
  auto& db = made[size];
  if (db) return *db;
  const std::filesystem::path file = Folder().path() / ("lookup-" + std::to_string(size) + ".sqlite");
  std::filesystem::remove(file);
  db = std::make_unique<qlm::HistoryDatabase>(file);
  std::vector<qlm::PriceObservation> batch;
  constexpr std::size_t kBatch = 100000;
  const std::int64_t perOffer = qlm::kRegionCount * kObservationsPerRegion;
  auto flush = [&] {
    db->RecordPrices(batch);
    batch.clear();
  };
  // Time runs outermost, as queries add their runs over the days.
  for (int time = 0; time < kObservationsPerRegion; ++time) {
    const std::int64_t offers = size / perOffer;
    for (std::int64_t offer = 0; offer < offers; ++offer) {
      const std::string id = offer == 0 ? kLookedUpOffer : OfferId(static_cast<int>(offer) + 100000);
      for (const qlm::RegionInfo& region : qlm::RegionTable()) {
        batch.push_back({1796126400 + time * 86400, id, std::string(region.countryCode), std::string(region.currencyCode),
                         "59.99", "4.43", "13.54"});
        if (batch.size() == kBatch) flush();
      }
    }
  }
  flush();
  return *db;
}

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
BENCHMARK(BM_HistoryLookup)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

