#pragma once
// The watch check's batches through the program's price query (one
// request per region for a whole batch, the answers kept by the price
// history like any run), and what a run filed as a batch's answer.
//
// Threads: a batch query runs on the thread that calls it (a worker); it
// opens an in-memory window of its own and never touches the real one.
#include <array>
#include <string>

#include "prices/price_query.h"
#include "prices/price_run_recorder.h"
#include "state/app_state.h"
#include "watch/watch_check.h"
#include "window/region_table.h"

namespace qlm {

// What a run left in `context` as a batch's answer: each filed price with
// the CNY text the cells show for `rateTexts` (the boxes' texts, region
// order). Not answered when every region failed.
WatchBatchAnswer WatchBatchAnswerOf(const PriceQueryContext& context,
                                    const std::array<std::string, kRegionCount>& rateTexts);

// Asks each batch as the list's "查询选中游戏的价格" would with the batch's
// games selected and the rate boxes holding `rateTexts`, on an in-memory
// window; each run is handed to `recorder` (may be null). A refusal (a rate
// box empty) is the batch's problem. `state` and `recorder` must outlive it.
WatchBatchQuery InMemoryWatchBatchQuery(const AppState& state, std::array<std::string, kRegionCount> rateTexts,
                                        PriceRunRecorder* recorder);

}  // namespace qlm
