// A price query of 300 offers in the 24 regions against the store simulator,
// each answer arriving 20 ms after its request, as from a distant server:
// BM_PriceQuery/1 asks one region after the other, BM_PriceQuery/6 keeps six
// requests in flight. Budget: /6 takes no more than 0.35 of /1.
//
// BM_PriceQueryAt50ms/6: the same query with six requests in flight, each
// answered after 50 ms, the shortest delay of the real price service: the
// reference of the price history's recording (history_bench.cpp).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "prices/price_query.h"
#include "prices/price_query_window.h"
#include "state/app_state.h"
#include "store_server.h"
#include "window/memory_toolkit.h"
#include "support/region_table.h"

namespace {

constexpr int kQueriedOffers = 300;
constexpr std::chrono::milliseconds kLatency{20};
constexpr std::chrono::milliseconds kRealServiceLatency{50};

std::unique_ptr<qlm::sim::StoreServer> StartServer(std::chrono::milliseconds latency) {
  qlm::sim::StoreServerOptions options;
  options.offers = 2000;
  options.workerThreads = 8;  // room for six requests waiting out their latency at once
  auto started = std::make_unique<qlm::sim::StoreServer>(options);
  started->Start();
  started->SetPriceLatency(latency);
  return started;
}

void RunPriceQueries(benchmark::State& state, qlm::sim::StoreServer& server) {
  qlm::AppState app;
  app.endpoints.storeApi = server.BaseUrl();
  app.network.maxParallelRequests = static_cast<int>(state.range(0));

  qlm::MemoryToolkit ui;
  ui.SetTextHistoryEnabled(false);
  for (const qlm::RegionInfo& region : qlm::RegionTable()) ui.SetText(region.rateBox, "4.43");
  std::vector<int> rows;
  for (const auto& offer : server.Data().offers) {
    if (static_cast<int>(rows.size()) == kQueriedOffers) break;
    rows.push_back(ui.List().AppendRow(offer.offerId));
  }
  ui.List().SetSelectedRows(rows);

  qlm::PriceQueryContext context;
  for (auto _ : state) qlm::PriceQueryWorker(app, context, ui);
  state.counters["records"] = static_cast<double>(context.priceTable.Size());
}

void BM_PriceQuery(benchmark::State& state) {
  static const std::unique_ptr<qlm::sim::StoreServer> server = StartServer(kLatency);
  RunPriceQueries(state, *server);
}
BENCHMARK(BM_PriceQuery)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PriceQueryAt50ms(benchmark::State& state) {
  static const std::unique_ptr<qlm::sim::StoreServer> server = StartServer(kRealServiceLatency);
  RunPriceQueries(state, *server);
}
BENCHMARK(BM_PriceQueryAt50ms)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
