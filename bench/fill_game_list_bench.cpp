// Loading the generated 20,000-offer catalogue into the in-memory game list,
// as the catalogue worker does after the download: parse, list every
// purchasable offer, sort the games on sale first, final caption. The two
// fixed waits are skipped. Budget: no more than twice BM_JsonDocumentLoad
// (json_bench.cpp) on the same catalogue, since the load is one part of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "state/app_state.h"
#include "window/memory_toolkit.h"
#include "catalogue/game_list_fill.h"
#include "bench_catalogue.h"

namespace {


const qlm::bench::CatalogueInputs& TheInputs() { return qlm::bench::TheCatalogueInputs(); }

void BM_FillGameList(benchmark::State& state) {
  const auto& inputs = TheInputs();
  std::int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ui = qlm::bench::MakeLoadingToolkit();
    std::string catalogue = inputs.catalogue;
    qlm::OnSaleFeedResult onSale;
    onSale.paths = inputs.onSalePaths;
    state.ResumeTiming();

    benchmark::DoNotOptimize(
        qlm::FillGameList(*ui, std::move(catalogue), "Quillmarsh Ver." QLM_VERSION_TEXT, onSale));

    state.PauseTiming();
    rows = ui->List().RowCount();
    ui.reset();  // freeing 20,000 rows is not part of loading
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(inputs.catalogue.size()));
}
BENCHMARK(BM_FillGameList)->Unit(benchmark::kMillisecond);

}  // namespace
