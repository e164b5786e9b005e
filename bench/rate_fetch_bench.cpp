// The rate fetch of "更新汇率": 24 currencies against the store simulator's
// second provider (the one the window opens on), every answer held back
// 20 ms as a distant provider would. The argument is how many pages may be
// asked at once ([Network] MaxParallelRequests). Budget: /6 takes at most
// 0.35 of the time of /1.
//
// The boxes are filled but not saved: the save is the same single file
// replacement either way and would only blur the comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "rates/rate_fetch.h"
#include "store_server.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace {

constexpr std::chrono::milliseconds kLatency{20};

qlm::sim::StoreServer& Simulator() {
  static const std::unique_ptr<qlm::sim::StoreServer> server = [] {
    qlm::sim::StoreServerOptions options;
    options.offers = 0;
    options.workerThreads = 8;  // a held-back answer occupies a worker; six are asked at once
    auto s = std::make_unique<qlm::sim::StoreServer>(options);
    std::string error;
    if (!s->Start(&error)) {
      std::cerr << "rate_fetch_bench: the simulator does not start: " << error << "\n";
      std::abort();
    }
    s->SetRateLatency(kLatency);
    return s;
  }();
  return *server;
}

void BM_RateFetch(benchmark::State& state) {
  qlm::RateFetchRequest request;
  request.provider = 1;
  request.endpoints.rateProvider2 = Simulator().BaseUrl();
  request.network.maxParallelRequests = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const qlm::RateFetchResult result = qlm::FetchRates(request);
    if (!result.rates[23]) state.SkipWithError("the simulator's rate did not arrive");
    benchmark::DoNotOptimize(result.rates[0]);
  }
  state.counters["pages"] = benchmark::Counter(24.0 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RateFetch)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
