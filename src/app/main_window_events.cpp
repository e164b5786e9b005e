#include "app/main_window_events.h"

#include <utility>

#include "app/about.h"
#include "app/startup.h"
#include "reports/export.h"
#include "reports/price_chart.h"
#include "reports/totals.h"
#include "listtools/list_tools.h"
#include "prices/game_details.h"
#include "prices/list_menu.h"
#include "prices/price_query_window.h"
#include "prices/store_address.h"
#include "rates/rate_fetch.h"
#include "watch/watch_price_query.h"
#include "watch/watch_window.h"
#include "window/window_layout.h"

namespace qlm {

MainWindowEvents::MainWindowEvents(ProcessObjects& objects, Toolkit& toolkit)
    : objects_(objects), toolkit_(toolkit), cancel_(toolkit) {}

MainWindowEvents::~MainWindowEvents() {
  std::lock_guard lock(workersMutex_);
  for (WorkerThread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

bool MainWindowEvents::WorkersRunning() const {
  std::lock_guard lock(workersMutex_);
  for (const WorkerThread& worker : workers_) {
    if (worker.joinable() && !worker.finished()) return true;
  }
  return false;
}

void MainWindowEvents::Keep(WorkerThread worker) {
  if (!worker.joinable()) return;
  std::lock_guard lock(workersMutex_);
  // Join what has ended, so a long session does not collect threads.
  std::erase_if(workers_, [](WorkerThread& kept) {
    if (!kept.finished()) return false;
    kept.join();
    return true;
  });
  workers_.push_back(std::move(worker));
}

void MainWindowEvents::Handle(const UiEvent& event) {
  // The watch-list dialog's own, while it is open.
  if (watchDialog_ != nullptr && watchDialog_->Handle(event)) return;
  // The search box, its focus hint and the sort box.
  if (HandleListToolsEvent(objects_.listTools, toolkit_, event)) return;
  switch (event.kind) {
    case EventKind::ButtonClicked:
      if (event.control == kExitButton) {
        toolkit_.EndProcess(0);
      } else if (event.control == kAboutButton) {
        ShowAbout(objects_.state, toolkit_);
      } else if (event.control == kRateFetchButton) {
        RateFetchContext context = RateFetchContextOf(objects_.state);
        context.saveObserver = objects_.history.get();
        context.stop = cancel_.Token();
        context.cancel = &cancel_;
        Keep(StartRateFetch(std::move(context), toolkit_));
      }
      break;
    case EventKind::ListCurrentRowChanged:
      ShowSelectedGameDetails(toolkit_, objects_.prices.shown);
      break;
    case EventKind::ListRightClicked:
      OnListMenu();
      break;
    case EventKind::EditKeyPressed:
    case EventKind::EditFocusLost:
      // A rate box typed into (or pasted into, seen when it loses the focus).
      if (objects_.history) objects_.history->OnRateBoxEdited(toolkit_, event.control);
      break;
    case EventKind::CancelAsked:
      // Every run stops at once; each worker then ends as after a whole run.
      cancel_.Cancel();
      break;
    case EventKind::EditFocusGained:
    case EventKind::DropDownClosed:
    case EventKind::WatchTargetEdited:  // only while the dialog is open (above)
    case EventKind::WatchRemoveClicked:
    case EventKind::WatchCheckClicked:
      break;
  }
}

void MainWindowEvents::OnListMenu() {
  const std::string item = ShowListMenu(toolkit_);
  if (item == kMenuItemPriceQuery) {
    StartPriceQueryRun();
  } else if (item == kMenuItemQueryByAddress) {
    QueryByStoreAddress(toolkit_, [this] { StartPriceQueryRun(); });
  } else if (item == kMenuItemOpenStorePage) {
    OpenStorePage(toolkit_, objects_.state.endpoints.storeWeb);
  } else if (item == kMenuItemSelectionTotals) {
    ShowSelectionTotals(objects_.prices.priceTable, toolkit_);
  } else if (item == kMenuItemPriceChart) {
    ShowPriceChartOfCurrentGame(objects_.prices.priceTable, toolkit_, objects_.priceHistory);
  } else if (item == kMenuItemExport) {
    RateSet rates = ReadRateBoxes(toolkit_);
    if (objects_.history) {
      const std::array<std::string, kRegionCount> provenance = objects_.history->RateProvenance();
      for (std::size_t k = 0; k < provenance.size(); ++k) rates[k].provenance = provenance[k];
    }
    ExportSelectedGames(objects_.prices.priceTable, toolkit_, rates);
  } else if (item == kMenuItemAddToWatchList) {
    AddSelectedGamesToWatchList(toolkit_, WatchContext());
  } else if (item == kMenuItemWatchList) {
    OpenWatchList();
  }
}

WatchWindowContext MainWindowEvents::WatchContext() {
  WatchWindowContext context;
  context.dataFolder = objects_.state.dataFolder;
  context.log = objects_.log;
  // The file may be locked by a check running beside the window: the
  // window goes on handling events meanwhile.
  context.runBeside = [this](const std::function<void()>& work) { RunWhileHandlingEvents(toolkit_, work); };
  // "立即检查": the price query with the rate boxes' texts of the moment,
  // each batch kept in the history as the list's own queries are.
  context.checkQuery = [this] {
    return ServiceWatchBatchQuery(objects_.state, ReadRateBoxes(toolkit_), objects_.history.get());
  };
  return context;
}

void MainWindowEvents::OpenWatchList() {
  // Once: a second request while the first reads the file finds it here.
  if (watchDialog_ != nullptr) return;
  watchDialog_ = std::make_unique<WatchListDialog>(toolkit_, WatchContext());
  watchDialog_->Run();
  watchDialog_.reset();
}

void MainWindowEvents::StartPriceQueryRun() {
  Keep(StartPriceQuery(objects_.state, objects_.prices, toolkit_, &cancel_));
}

}  // namespace qlm
