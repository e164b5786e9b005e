// The generated 20,000-offer catalogue loaded into the real Qt list: parse,
// list every purchasable offer, sort the games on sale first, final caption,
// window enabled. As in the program, FillGameList runs on a worker thread and
// every list and caption write crosses to the user-interface thread, which
// meanwhile runs its event loop and paints the shown (offscreen) window. The
// two fixed waits are skipped, and the clock stops when the free-offer box
// opens: from there on the program waits for a person. BM_FreeOfferBox
// measures that box on its own.
//
// The reference in the same run is the same load into the in-memory list.
// Budget: BM_FillGameListQt under half a second and at most three times
// BM_FillGameListMemory.
#include "state/app_state.h"
#include "window/memory_toolkit.h"
#include "app/qt/game_list_model.h"
#include "app/qt/layout_builder.h"
#include "app/qt/qt_toolkit.h"
#include "window/window_layout.h"
#include "catalogue/game_list_fill.h"
#include "../bench_catalogue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using qlm::bench::kCatalogueOffers;

const qlm::bench::CatalogueInputs& TheInputs() { return qlm::bench::TheCatalogueInputs(); }

// What a fill starts from, made before the timing: the catalogue text and the
// on-sale feed; then what it found.
struct FillInput {
  std::string catalogue = TheInputs().catalogue;
  qlm::OnSaleFeedResult onSale;
  std::optional<qlm::CatalogueContents> contents;

  FillInput() { onSale.paths = TheInputs().onSalePaths; }
  bool FillInto(qlm::Toolkit& ui) {
    contents = qlm::FillGameList(ui, std::move(catalogue), "Quillmarsh Ver." QLM_VERSION_TEXT, onSale);
    return contents.has_value();
  }
};

std::unique_ptr<FillInput> MakeState() { return std::make_unique<FillInput>(); }

// The main window as the program shows it, the toolkit over it, and a hook
// that dismisses every message box as soon as it runs and notes when the
// first one opened.
struct QtWindow {
  QtWindow() {
    window = std::make_unique<QWidget>();
    qlm::BuildLayout(*window, qlm::MainWindowLayout());
    ui = std::make_unique<qlm::QtToolkit>(*window);
    ui->SetWaitsSkipped(true);
    ui->SetModalHook([this](const qlm::ModalRequest& request) {
      if (!firstBoxSeen.exchange(true)) firstBoxAt = Clock::now();
      QPointer<QWidget> box = request.widget;
      QTimer::singleShot(0, box, [box] {
        if (box) box->close();
      });
    });
    window->show();
    QApplication::processEvents();
  }
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<qlm::QtToolkit> ui;
  std::atomic<bool> firstBoxSeen = false;
  Clock::time_point firstBoxAt;  // written on the user-interface thread, read after the worker ended
};

// Runs `work` on a worker while this (user-interface) thread handles events.
template <typename Work>
void RunOnWorker(Work&& work) {
  QEventLoop loop;
  std::thread worker([&] {
    work();
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

void BM_FillGameListQt(benchmark::State& state) {
  std::int64_t rows = 0;
  for (auto _ : state) {
    auto window = std::make_unique<QtWindow>();
    // Loading disables the window before it fills the list; that repaint is
    // not part of filling.
    window->ui->SetEnabled(qlm::kMainWindow, false);
    QApplication::processEvents();
    auto app = MakeState();

    const auto start = QtWindow::Clock::now();
    bool filled = false;
    RunOnWorker([&] { filled = app->FillInto(*window->ui); });
    const auto end = window->firstBoxSeen ? window->firstBoxAt : QtWindow::Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());

    if (!filled) state.SkipWithError("the catalogue was not parsed");
    rows = window->ui->List().RowCount();
    window.reset();  // freeing 20,000 rows is not part of loading
    app.reset();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(TheInputs().catalogue.size()));
}
BENCHMARK(BM_FillGameListQt)->Unit(benchmark::kMillisecond)->UseManualTime();

// The reference: the same load into the in-memory list, on the calling thread.
void BM_FillGameListMemory(benchmark::State& state) {
  std::int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ui = qlm::bench::MakeLoadingToolkit();
    auto app = MakeState();
    state.ResumeTiming();

    benchmark::DoNotOptimize(app->FillInto(*ui));

    state.PauseTiming();
    rows = ui->List().RowCount();
    ui.reset();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FillGameListMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list's own share: 20,000 rows of 32 cells appended from a worker in
// batches of 512, then the on-sale-first sort, without parsing. Every batch
// lets the user-interface thread repaint the shown list once, as it should:
// this is the price of a window that stays painted while it fills.
void BM_QtList_AppendBatchesAndSortOnSaleFirst(benchmark::State& state) {
  std::vector<qlm::RowTexts> rows;
  rows.reserve(kCatalogueOffers);
  for (int i = 0; i < kCatalogueOffers; ++i) {
    qlm::RowTexts row(qlm::kGameListColumns);
    row[qlm::kColumnOfferId] = "Origin.OFR.50." + std::to_string(1000000 + i);
    row[qlm::kColumnType] = i % 7 == 0 ? "本体(DGS)" : "DLC(G)";
    row[qlm::kColumnItemName] = "ITEM NAME " + std::to_string(i);
    row[qlm::kColumnDisplayName] = "游戏名称 Game Name " + std::to_string(i);
    row[qlm::kColumnOfferPath] = "/series-" + std::to_string(i % 997) + "/game-" + std::to_string(i) + "/standard-edition";
    row[qlm::kColumnReleaseDate] = "2019-11-15";
    row[qlm::kColumnLanguages] = "en_US,zh_TW,ja_JP";
    rows.push_back(std::move(row));
  }
  constexpr std::size_t kBatch = 512;
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<QtWindow>();
    state.ResumeTiming();

    RunOnWorker([&] {
      qlm::GameList& list = window->ui->List();
      for (std::size_t first = 0; first < rows.size(); first += kBatch) {
        const std::size_t count = std::min(kBatch, rows.size() - first);
        list.AppendRows(std::span<const qlm::RowTexts>(rows.data() + first, count));
      }
      qlm::SortOnSaleFirst(list);
      list.SelectRow(0);
    });
    QApplication::processEvents();

    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QtList_AppendBatchesAndSortOnSaleFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

// The free-offer box at the end of loading, with as many titles as the
// generated catalogue's free offers, shown and dismissed.
void BM_FreeOfferBox(benchmark::State& state) {
  auto app = MakeState();
  auto memory = std::make_unique<qlm::MemoryToolkit>();
  memory->SetWaitsSkipped(true);
  memory->SetTextHistoryEnabled(false);
  app->FillInto(*memory);
  const std::vector<std::string> titles =
      app->contents ? app->contents->onTheHouseTitles : std::vector<std::string>{};
  if (titles.empty()) {
    state.SkipWithError("the catalogue has no free offers");
    return;
  }
  const std::string text = qlm::FreeOfferMessage(titles);
  QtWindow window;
  for (auto _ : state) window.ui->ShowMessage(text, qlm::kFreeOfferTitle);
  state.counters["titles"] = static_cast<double>(titles.size());
}
BENCHMARK(BM_FreeOfferBox)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
