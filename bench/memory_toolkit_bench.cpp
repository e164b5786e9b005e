// The in-memory list under the load of a full catalogue: 20,000 rows of 32
// columns appended in batches, then every row's identifier looked up once, as
// loading does before it adds an offer.
#include "window/memory_toolkit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr int kRows = 20000;
constexpr int kBatch = 500;

std::vector<qlm::RowTexts> MakeRows() {
  std::vector<qlm::RowTexts> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    qlm::RowTexts row(qlm::kGameListColumns);
    row[qlm::kColumnOfferId] = "Origin.OFR.50." + std::to_string(1000000 + i);
    row[qlm::kColumnType] = "本体(DGS)";
    row[qlm::kColumnItemName] = "ITEM NAME " + std::to_string(i);
    row[qlm::kColumnDisplayName] = "游戏名称 Game Name " + std::to_string(i);
    row[qlm::kColumnOfferPath] = "/series-" + std::to_string(i % 997) + "/game-" + std::to_string(i) + "/standard-edition";
    row[qlm::kColumnReleaseDate] = "2019-11-15";
    for (int c = qlm::kFirstPriceColumn; c <= qlm::kLastPriceColumn; ++c) row[static_cast<std::size_t>(c)] = std::to_string(i % 100) + ".99";
    row[qlm::kColumnLanguages] = "en_US,zh_TW,ja_JP";
    row[qlm::kColumnSearchKey] = "999";
    rows.push_back(std::move(row));
  }
  return rows;
}

void AppendInBatches(qlm::GameList& list, const std::vector<qlm::RowTexts>& rows) {
  for (std::size_t first = 0; first < rows.size(); first += kBatch) {
    const std::size_t count = std::min<std::size_t>(kBatch, rows.size() - first);
    list.AppendRows(std::span<const qlm::RowTexts>(rows.data() + first, count));
  }
}

void BM_MemoryList_AppendRowsInBatches(benchmark::State& state) {
  const auto rows = MakeRows();
  for (auto _ : state) {
    qlm::MemoryGameList list;
    AppendInBatches(list, rows);
    benchmark::DoNotOptimize(list.RowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MemoryList_AppendRowsInBatches)->Unit(benchmark::kMillisecond);

void BM_MemoryList_FindEveryIdentifierOnce(benchmark::State& state) {
  const auto rows = MakeRows();
  qlm::MemoryGameList list;
  AppendInBatches(list, rows);
  for (auto _ : state) {
    // A sort drops the index, so every round builds it once, as the first find after loading does.
    state.PauseTiming();
    list.SortRows([](const qlm::SortValue&, const qlm::SortValue&) { return 0; });
    state.ResumeTiming();
    int found = 0;
    for (const auto& row : rows) found += list.FindRow(qlm::kColumnOfferId, row[qlm::kColumnOfferId]) >= 0;
    if (found != kRows) state.SkipWithError("a row was not found");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MemoryList_FindEveryIdentifierOnce)->Unit(benchmark::kMillisecond);

// What loading does per offer: look the identifier up, then add the row.
void BM_MemoryList_FindThenAppendEachOffer(benchmark::State& state) {
  const auto rows = MakeRows();
  for (auto _ : state) {
    qlm::MemoryGameList list;
    for (const auto& row : rows) {
      if (list.FindRow(qlm::kColumnOfferId, row[qlm::kColumnOfferId]) < 0) list.AppendRows(std::span<const qlm::RowTexts>(&row, 1));
    }
    benchmark::DoNotOptimize(list.RowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MemoryList_FindThenAppendEachOffer)->Unit(benchmark::kMillisecond);

// One sort of the whole list as the on-sale order does it: a value per row
// set in one batch, then the list's sort with a comparison of two values.
void BM_MemoryList_SortTwentyThousandRows(benchmark::State& state) {
  const auto rows = MakeRows();
  qlm::MemoryGameList list;
  AppendInBatches(list, rows);
  const qlm::SortComparison greaterFirst = [](const qlm::SortValue& first, const qlm::SortValue& second) {
    const auto a = std::get<std::int64_t>(first), b = std::get<std::int64_t>(second);
    return a < b ? 1 : (a > b ? -1 : 0);
  };
  std::int64_t round = 0;
  for (auto _ : state) {
    std::vector<qlm::SortValue> values;
    values.reserve(kRows);
    for (int i = 0; i < kRows; ++i) values.emplace_back(std::int64_t{(i + round) % 7 == 0 ? 11 : 0});
    ++round;
    list.SetSortValues(std::move(values));
    list.SortRows(greaterFirst);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MemoryList_SortTwentyThousandRows)->Unit(benchmark::kMillisecond);

}  // namespace
