// The search and the four sorts over the generated 20,000-offer catalogue in
// the real Qt list, on the user-interface thread as the program runs them.
// Each timed step is the handler and the repaint that follows it. Every
// iteration really re-orders the list: the search alternates between two
// queries, and each sort starts from an order that is not its own (set up
// outside the clock).
//
// The window is loaded once per benchmark (with FillGameList, as the program
// does) and the Chinese character tables are filled first, as the start-up
// does on a thread of its own. BM_FillGameListQt in the same run is the
// reference. Budget: each at most 0.3 of BM_FillGameListQt, and well under a
// tenth of a second.
#include "app/qt/layout_builder.h"
#include "app/qt/qt_toolkit.h"
#include "catalogue/game_list_fill.h"
#include "listtools/list_tools.h"
#include "state/app_state.h"
#include "window/window_layout.h"
#include "../bench_catalogue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A query that matches through the simplified form of the traditional names
// (鐵甲競速), and one that matches English names.
constexpr std::array<std::string_view, 2> kQueries = {"铁甲竞速", "knights"};

// The main window, shown offscreen, with the generated catalogue loaded into
// its list; every message box is closed as soon as it opens.
class LoadedWindow {
 public:
  LoadedWindow() {
    qlm::WarmUpChineseText();
    window_ = std::make_unique<QWidget>();
    qlm::BuildLayout(*window_, qlm::MainWindowLayout());
    ui_ = std::make_unique<qlm::QtToolkit>(*window_);
    ui_->SetWaitsSkipped(true);
    ui_->SetModalHook([](const qlm::ModalRequest& request) {
      QPointer<QWidget> box = request.widget;
      QTimer::singleShot(0, box, [box] {
        if (box) box->close();
      });
    });
    window_->show();
    QApplication::processEvents();

    const auto& inputs = qlm::bench::TheCatalogueInputs();
    qlm::OnSaleFeedResult onSale;
    onSale.paths = inputs.onSalePaths;
    QEventLoop loop;
    std::thread worker([&] {
      filled_ = qlm::FillGameList(*ui_, inputs.catalogue, "Quillmarsh Ver." QLM_VERSION_TEXT, onSale).has_value();
      QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    QApplication::processEvents();
  }

  bool Filled() const { return filled_; }
  qlm::QtToolkit& Ui() { return *ui_; }
  qlm::GameList& List() { return ui_->List(); }
  qlm::ListToolsCache& Cache() { return cache_; }

  // Types `query` into the search box and presses Enter; the clock runs over
  // the handler and the repaint after it.
  double Search(std::string_view query, qlm::ListToolsCache& cache) {
    ui_->SetText(qlm::kSearchBox, query);
    const auto start = Clock::now();
    qlm::SearchGames(cache, *ui_, qlm::kEnterKey);
    QApplication::processEvents();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Closes the sort box at `order`, timed as Search is.
  double Sort(qlm::SortOrder order) {
    ui_->SetSelectedIndex(qlm::kSortBox, static_cast<int>(order));
    const auto start = Clock::now();
    qlm::SortGames(cache_, *ui_);
    QApplication::processEvents();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<qlm::QtToolkit> ui_;
  qlm::ListToolsCache cache_;
  bool filled_ = false;
};

void BM_SearchQt(benchmark::State& state) {
  LoadedWindow window;
  if (!window.Filled()) state.SkipWithError("the catalogue was not parsed");
  std::size_t turn = 0;
  std::int64_t selected = 0;
  for (auto _ : state) {
    state.SetIterationTime(window.Search(kQueries[turn++ % kQueries.size()], window.Cache()));
    selected = static_cast<std::int64_t>(window.List().SelectedRows().size());
  }
  state.counters["rows"] = window.List().RowCount();
  state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_SearchQt)->Unit(benchmark::kMillisecond)->UseManualTime();

// The first search after loading: every name is worked out and cached (the
// character tables are already filled by the start-up's warm-up).
void BM_SearchQtFirst(benchmark::State& state) {
  LoadedWindow window;
  if (!window.Filled()) state.SkipWithError("the catalogue was not parsed");
  std::size_t turn = 0;
  for (auto _ : state) {
    qlm::ListToolsCache fresh;
    state.SetIterationTime(window.Search(kQueries[turn++ % kQueries.size()], fresh));
  }
}
BENCHMARK(BM_SearchQtFirst)->Unit(benchmark::kMillisecond)->UseManualTime();

// A sort from the order `before` leaves, with a search's matches selected so
// that the selection has to travel with the rows.
void RunSort(benchmark::State& state, qlm::SortOrder order, qlm::SortOrder before) {
  LoadedWindow window;
  if (!window.Filled()) state.SkipWithError("the catalogue was not parsed");
  window.Search(kQueries[0], window.Cache());
  for (auto _ : state) {
    window.Sort(before);
    state.SetIterationTime(window.Sort(order));
  }
  state.counters["rows"] = window.List().RowCount();
  state.counters["selected"] = static_cast<double>(window.List().SelectedRows().size());
}

void BM_SortByDateQt(benchmark::State& state) { RunSort(state, qlm::SortOrder::ReleaseDate, qlm::SortOrder::Name); }
BENCHMARK(BM_SortByDateQt)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SortBySaleTypeQt(benchmark::State& state) {
  RunSort(state, qlm::SortOrder::SaleType, qlm::SortOrder::ReleaseDate);
}
BENCHMARK(BM_SortBySaleTypeQt)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SortByNameQt(benchmark::State& state) { RunSort(state, qlm::SortOrder::Name, qlm::SortOrder::ReleaseDate); }
BENCHMARK(BM_SortByNameQt)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SortOnSaleFirstQt(benchmark::State& state) {
  RunSort(state, qlm::SortOrder::OnSale, qlm::SortOrder::ReleaseDate);
}
BENCHMARK(BM_SortOnSaleFirstQt)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
