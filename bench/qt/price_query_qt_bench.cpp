// The window's whole price query of 300 selected offers, as a person waits
// for it after choosing "查询选中游戏的价格": the checks, the worker, the 24
// regions asked from the in-process store simulator (answering at once, as
// many in flight as the settings allow), the cells written, the ranking of
// the current row shown, the list enabled and focused. The clock starts at
// the menu item's command and stops when the worker has given the list the
// focus, its last act on the window.
//
// BM_PriceQueryQt runs it in the real Qt window (the worker's calls cross to
// the user-interface thread, which meanwhile runs its event loop and paints
// the shown, offscreen window a frame at a time, as the program does);
// BM_PriceQueryMemory runs the same in the in-memory window. Budget: BM_PriceQueryQt at most 1.3 times
// BM_PriceQueryMemory.
#include "app/qt/layout_builder.h"
#include "app/qt/frame_pacer.h"
#include "app/qt/qt_toolkit.h"
#include "prices/price_query_window.h"
#include "state/app_state.h"
#include "store_server.h"
#include "support/region_table.h"
#include "window/forwarding_toolkit.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The catalogue's size, so that the list and its offer-id column are as big
// as after a real start-up; the first 300 rows are selected.
constexpr int kListedOffers = 20000;
constexpr int kQueriedOffers = 300;

struct PriceFixture {
  PriceFixture() {
    qlm::sim::StoreServerOptions options;
    options.offers = kListedOffers;
    server = std::make_unique<qlm::sim::StoreServer>(options);
    std::string error;
    started = server->Start(&error);
    if (!started) return;
    state.endpoints.storeApi = server->BaseUrl();
    rows.reserve(server->Data().offers.size());
    for (const auto& offer : server->Data().offers) {
      qlm::RowTexts row(qlm::kGameListColumns);
      row[qlm::kColumnOfferId] = offer.offerId;
      rows.push_back(std::move(row));
    }
    selected.reserve(kQueriedOffers);
    for (int row = 0; row < kQueriedOffers && row < static_cast<int>(rows.size()); ++row) selected.push_back(row);
    for (int row : selected) {
      for (const qlm::RegionInfo& region : qlm::RegionTable()) {
        blankCells.push_back({row, qlm::PriceColumn(region.index), std::string()});
      }
    }
  }

  std::unique_ptr<qlm::sim::StoreServer> server;
  bool started = false;
  qlm::AppState state;
  std::vector<qlm::RowTexts> rows;
  std::vector<int> selected;
  // Written before each run, so that every run writes every cell anew.
  std::vector<qlm::CellUpdate> blankCells;
};

PriceFixture& Fixture() {
  static PriceFixture fixture;
  return fixture;
}

// The window as the price query finds it: the list filled, 300 rows
// selected, every rate box holding a rate.
void PrepareWindow(qlm::Toolkit& ui) {
  ui.List().AppendRows(Fixture().rows);
  ui.List().SetSelectedRows(Fixture().selected);
  for (const qlm::RegionInfo& region : qlm::RegionTable()) ui.SetText(region.rateBox, "4.43");
}

// Notes when the worker has handed the focus to the list, its last call.
class EndWatch final : public qlm::ForwardingToolkit {
 public:
  explicit EndWatch(qlm::Toolkit& inner, std::function<void()> onEnd = {})
      : ForwardingToolkit(inner), onEnd_(std::move(onEnd)) {}
  void SetFocus(std::string_view name) override {
    ForwardingToolkit::SetFocus(name);
    end_ = Clock::now();
    if (onEnd_) onEnd_();
  }
  Clock::time_point End() const { return end_; }

 private:
  std::function<void()> onEnd_;
  Clock::time_point end_;
};

void BM_PriceQueryQt(benchmark::State& state) {
  if (!Fixture().started) {
    state.SkipWithError("the store simulator did not start");
    return;
  }
  QWidget window;
  qlm::BuildLayout(window, qlm::MainWindowLayout());
  qlm::QtToolkit qt(window);
  qt.SetWaitsSkipped(true);
  PrepareWindow(qt);
  window.show();
  QApplication::processEvents();

  qlm::PriceQueryContext context;
  QEventLoop loop;
  EndWatch ui(qt, [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
  std::size_t written = 0;
  for (auto _ : state) {
    qt.List().SetCells(Fixture().blankCells);
    QApplication::processEvents();

    const auto start = Clock::now();
    qlm::WorkerThread worker = qlm::StartPriceQuery(Fixture().state, context, ui);
    if (!worker.joinable()) {
      state.SkipWithError("the price query did not start");
      break;
    }
    // The user-interface thread sleeps in its event loop, as in the program.
    loop.exec();
    worker.join();
    state.SetIterationTime(std::chrono::duration<double>(ui.End() - start).count());
    written = qt.List().CellText(kQueriedOffers - 1, qlm::PriceColumn(1)).size();
  }
  state.counters["records"] = static_cast<double>(context.priceTable.Size());
  state.counters["last_cell_bytes"] = static_cast<double>(written);
  // Paint requests that waited for the next frame, per query.
  if (const auto* pacer = window.findChild<qlm::FramePacer*>()) {
    state.counters["held_paints"] = benchmark::Counter(pacer->Deferred(), benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_PriceQueryQt)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_PriceQueryMemory(benchmark::State& state) {
  if (!Fixture().started) {
    state.SkipWithError("the store simulator did not start");
    return;
  }
  qlm::MemoryToolkit memory;
  memory.SetTextHistoryEnabled(false);
  PrepareWindow(memory);

  qlm::PriceQueryContext context;
  EndWatch ui(memory);
  std::size_t written = 0;
  for (auto _ : state) {
    memory.List().SetCells(Fixture().blankCells);

    const auto start = Clock::now();
    qlm::WorkerThread worker = qlm::StartPriceQuery(Fixture().state, context, ui);
    if (!worker.joinable()) {
      state.SkipWithError("the price query did not start");
      break;
    }
    worker.join();
    state.SetIterationTime(std::chrono::duration<double>(ui.End() - start).count());
    written = memory.List().CellText(kQueriedOffers - 1, qlm::PriceColumn(1)).size();
  }
  state.counters["records"] = static_cast<double>(context.priceTable.Size());
  state.counters["last_cell_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_PriceQueryMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
