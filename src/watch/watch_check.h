#pragma once
// A check of the watch list: the price of every watched game asked in
// batches of at most kWatchBatchSize (one request per region carries a
// whole batch), each game's cheapest region held against its target and its
// earlier queries (EvaluateWatchAlert), and what is news collected as
// alerts. How a batch is asked is the caller's (WatchBatchQuery): qlm and
// the window each plug in their price query, which also keeps the answers
// in the price history like any other query.
//
// Threads: any one thread (the window runs it beside its event handling);
// it starts one helper thread at a time of its own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "history/history_database.h"
#include "history/history_types.h"
#include "watch/watch_alerts.h"

namespace qlm {

// The most games one price query asks for (its address carries every id).
inline constexpr std::size_t kWatchBatchSize = 300;

// What came back for one batch.
struct WatchBatchAnswer {
  // True when at least one region answered: the batch's games count as
  // checked, also those that got no price.
  bool answered = false;
  // One observation per offer and region that listed a price, with the CNY
  // text the query converted it to (offerId as the service wrote it,
  // countryCode, priceText, rateText, cnyText).
  std::vector<PriceObservation> prices;
  // Why nothing came back, for the person ("no region answered", a refusal).
  std::string problem;
  // Whether the batch's run is in the history file. When it is not (it
  // waits beside the file for the next writer, or is lost), the check of
  // its games is not kept either: the watch list never claims a check the
  // history does not hold, and what was announced is told again next time.
  bool runInHistory = true;
};

// Asks the prices of up to kWatchBatchSize offers.
using WatchBatchQuery = std::function<WatchBatchAnswer(std::span<const std::string> offerIds)>;

// Told before each batch is asked: its number (from 1) and how many there are.
using WatchCheckProgress = std::function<void(std::size_t batch, std::size_t batches)>;

struct WatchCheckResult {
  std::vector<WatchAlert> alerts;  // in the list's order
  // The games (their names, the offer id when unnamed) whose cheapest price
  // is lower than their previous query's, news or not, in the list's order.
  std::vector<std::string> drops;
  std::size_t batches = 0;
  std::size_t answeredBatches = 0;
  std::size_t checkedGames = 0;  // the games of the batches that answered
  // Of those, the games whose check was not kept, since their batch's run
  // is not in the history file.
  std::size_t uncheckedGames = 0;
  std::vector<std::string> problems;  // one per batch that did not answer
  // The database failed (reading the earlier prices, or keeping what was
  // checked): the check stopped there. The alerts found before are kept.
  HistoryFailure failure = HistoryFailure::None;
  std::string failureMessage;
};

// Checks `entries` (as WatchEntries reads them) batch by batch: each batch's
// earlier prices are read from `db` before it is asked, so this check's own
// query is never its own baseline; after each batch that answered and whose
// run the history holds, when its games were checked and what was announced
// is kept (RecordWatchChecks). A batch without an answer, or whose run is
// not in the history, leaves its games as they were. The earlier prices
// of the next batch are read on a thread of their own while a batch is
// asked, so `query` must not use `db` (the price history keeps its runs on
// a connection of its own).
WatchCheckResult CheckWatchList(HistoryDatabase& db, std::span<const WatchEntry> entries,
                                const WatchBatchQuery& query, std::int64_t now,
                                const WatchCheckProgress& progress = {});

}  // namespace qlm
