#pragma once
// The watch check's batches through the program's price query service
// (RunPriceQuery: one request per region for a whole batch, the run kept by
// the price history like any other), and what a run filed as a batch's
// answer.
//
// Threads: a batch query runs on the thread that calls it (a worker); it
// touches no window.
#include "prices/price_query.h"
#include "prices/price_run_recorder.h"
#include "rates/rate_set.h"
#include "state/app_state.h"
#include "watch/watch_check.h"

namespace qlm {

// What a query's result filed, as a batch's answer: each price with the
// rate text and the yuan the query converted it into. Not answered when
// every region failed.
WatchBatchAnswer WatchBatchAnswerOf(const PriceQueryResult& result);

// Asks each batch with the endpoints and network settings of `state` and
// the rates `rates` (the rate boxes at the click), as the list's
// "查询选中游戏的价格" would; each run is handed to `recorder` (may be null).
// A refusal (a rate missing) is the batch's problem. `state` and `recorder`
// must outlive it.
WatchBatchQuery ServiceWatchBatchQuery(const AppState& state, RateSet rates, PriceRunRecorder* recorder);

}  // namespace qlm
