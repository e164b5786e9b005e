#pragma once
// The price query as the window runs it: "查询选中游戏的价格" checks the rate
// boxes and the selection, disables the list and starts a worker, which asks
// RunPriceQuery for the selected games and writes each selected row's 24
// price cells in the chosen display mode, from the values it answers.
//
// Threads: StartPriceQuery runs on the user-interface thread; the worker
// talks to the window only through the toolkit and writes the cells in one
// batch. It alone touches the context's price table and query region while
// it runs; the list stays disabled for the whole run, and that is what keeps
// a second run from starting.
#include <functional>
#include <stop_token>
#include <vector>

#include "prices/price_cells.h"
#include "prices/price_query.h"
#include "prices/price_run_recorder.h"
#include "prices/price_table.h"
#include "state/app_state.h"
#include "support/region_table.h"
#include "support/worker_thread.h"
#include "window/run_cancel.h"

namespace qlm {

class Toolkit;

// What the price query keeps for the whole run of the program.
struct PriceQueryContext {
  // Every price filed so far; never cleared.
  PriceTable priceTable;
  // QueryCountryCode and QueryCurrencyCode: the region last filed ("UY",
  // "UYU" after a complete run); empty before the first run.
  QueryRegion queryRegion;
  // What each row's price cells were written from; the ranking reads it.
  ShownPriceTable shown;
  // Told of every run at its end, on the worker; none by default. It must
  // outlive every run.
  PriceRunRecorder* recorder = nullptr;
  // The regions of the last run that gave no price answer, in region order;
  // written by the worker before it enables the list.
  std::vector<RegionFailure> failedRegions;
  // When set, told on the worker of each region (index 1 to 24) as its
  // answer becomes the one awaited, in region order, as the label "price"
  // names it.
  std::function<void(int region)> regionProgress;
};

// The checks before a run, in order: an empty rate box gives the message
// kMissingRateText, more than 300 selected rows kTooManyRowsText (both
// titled "提示"), and nothing else happens. Otherwise the list is disabled and
// the worker is started on a new thread, which is handed back: the program
// detaches it, a test joins it. Refused: a thread that is not joinable.
// With `cancel`, the run stops when it is cancelled (Esc, the cancel
// control) and shows the cancel control while it runs. `state`, `context`,
// `toolkit` and `cancel` must outlive the thread.
WorkerThread StartPriceQuery(const AppState& state, PriceQueryContext& context, Toolkit& toolkit,
                             RunCancel* cancel = nullptr);

// The body of the worker thread: the selection read anew, RunPriceQuery for
// the games it holds (the label "price" names the region awaited; the rates
// are the boxes' once the answers are in), the cells written, the details of
// the current row shown, the list enabled and focused; last, with a recorder
// in the context, the run handed to it. A stop of `stop`, or the query's
// deadline, ends the asking at once; what was answered before is written
// and recorded as after a whole run. With `cancel`, the cancel control shows
// from the start until the list is enabled again. Regions that failed, or
// were not asked when the run was stopped, are named before the ranking of
// every row the run asked for (PriceLabelText); when no region answered and
// no person stopped the run, a message box says so as well, after the record.
void PriceQueryWorker(const AppState& state, PriceQueryContext& context, Toolkit& toolkit,
                      std::stop_token stop = {}, RunCancel* cancel = nullptr);

}  // namespace qlm
