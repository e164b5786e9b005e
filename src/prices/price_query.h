#pragma once
// The price query: for the selected games, ask the store's price service for
// the price in each of the 24 regions (one request per region for all the
// games at once), file every answer into the process-wide PriceTable and
// write each selected row's 24 price cells in the chosen display mode.
//
// StartPriceQuery runs on the user-interface thread, checks the rate boxes and
// the size of the selection, disables the list and starts PriceQueryWorker on
// a thread of its own. The worker asks the regions with up to
// NetworkSettings::maxParallelRequests requests in flight, but files the
// answers strictly in region order, so the table, the cells and the ranking
// are the same as when the regions are asked one after the other.
//
// Threads: the worker talks to the window only through the toolkit, and
// writes the cells in one batch. It alone touches the PriceTable and the
// query region of the context while it runs; the list stays disabled for the
// whole run, and that is what keeps a second run from starting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "prices/cny_text.h"
#include "prices/price_run_recorder.h"
#include "prices/price_table.h"
#include "state/app_state.h"
#include "support/worker_thread.h"
#include "support/xml_document.h"
#include "window/region_table.h"

namespace qlm {

class Toolkit;

inline constexpr std::string_view kPriceServicePath = "/supercarp/rating/offers/anonymous";
// The User-Agent the price service is asked with.
inline constexpr std::string_view kPriceUserAgent = "Mozilla/5.0 EA Download Manager Origin/10.0.1.16631";
inline constexpr std::string_view kPricePlatformHeader = "X-Origin-Platform";
inline constexpr std::string_view kPricePlatform = "PCWIN";

inline constexpr std::string_view kPriceNoticeTitle = "提示";
inline constexpr std::string_view kMissingRateText = "请先更新/手动输入汇率! ";
inline constexpr std::string_view kTooManyRowsText = "一次性选中游戏数量请不要大于300!";
// One request carries every selected offer; this bounds the URL's length.
inline constexpr int kMaxQueriedRows = 300;
// The longest a throttled region is waited for before its one retry.
inline constexpr std::chrono::milliseconds kMaxRetryWait{5000};
// The wait before the retry when the answer names none that can be read.
inline constexpr std::chrono::milliseconds kDefaultRetryWait{1000};

// A region of a run that gave no price answer: the exchange failed, the
// status was not 2xx, or the body was no "offerRatingResults" document.
struct RegionFailure {
  int region = 0;           // region index, 1 to 24
  std::int32_t status = 0;  // the answer's status; 0 when there was none
};

// What the price query keeps for the whole run of the program.
struct PriceQueryContext {
  // Every price filed so far; never cleared.
  PriceTable priceTable;
  // QueryCountryCode and QueryCurrencyCode: the region last filed ("UY",
  // "UYU" after a complete run); empty before the first run.
  QueryRegion queryRegion;
  // Told of every run at its end, on the worker; none by default. It must
  // outlive every run.
  PriceRunRecorder* recorder = nullptr;
  // The regions of the last run that gave no price answer, in region order;
  // written by the worker before it enables the list. What was filed is
  // filed all the same: this only tells a caller how the run went.
  std::vector<RegionFailure> failedRegions;
  // When set, told on the worker of each region (index 1 to 24) as its
  // answer becomes the one awaited, in region order, as the label "price"
  // names it.
  std::function<void(int region)> regionProgress;
};

// `offerId` for the query string: letters, digits, ".", "-", "_" and ":" as
// they are, every other byte as "%XX", so an id can never add a query key or
// end the address.
std::string PercentEncodeOfferId(std::string_view offerId);

// The ids, each percent-encoded, joined by "," (no space, no trailing comma).
std::string OfferListText(const std::vector<std::string>& offerIds);

// The price request's address for a region: the store API base, the service
// path and the keys country, ifSubscriber, locale, pid, currency, offerIds in
// that order. `offerList` goes in as given (see OfferListText).
std::string PriceRequestAddress(std::string_view storeApiBase, const RegionInfo& region, std::string_view offerList);

// The label "price" while a region is awaited: "正在查询 TW 区域的价格".
std::string QueryingText(std::string_view countryCode);

// How long to wait before retrying an answer of status 429 or 503: its
// Retry-After in whole seconds, at most kMaxRetryWait; kDefaultRetryWait when
// it is missing or not a number of seconds (a date, say).
std::chrono::milliseconds RetryWait(std::string_view retryAfter);

// One entry of a price answer.
struct PriceEntry {
  std::string offerId;
  std::string priceText;  // "0" when the entry has no price
};

// Loads `body` (up to its first zero byte) into `document` and reads its
// entries in document order. False, with no entries, when the body is no XML
// document; a document whose root is not "offerRatingResults" has none. An
// entry without an "offerId" is skipped: there is nothing to file it under.
bool ReadPriceAnswer(XmlDocument& document, std::string_view body, std::vector<PriceEntry>& entries);

// The checks before a run, in order: an empty rate box gives the message
// kMissingRateText, more than 300 selected rows kTooManyRowsText (both
// titled "提示"), and nothing else happens. Otherwise the list is disabled and
// the worker is started on a new thread, which is handed back: the program
// detaches it, a test joins it. Refused: a thread that is not joinable.
// `state`, `context` and `toolkit` must outlive the thread.
WorkerThread StartPriceQuery(const AppState& state, PriceQueryContext& context, Toolkit& toolkit);

// The body of the worker thread: the selection read anew, the 24 regions
// asked and filed, the rates read, the cells written, the details of the
// current row shown, the list enabled and focused; last, with a recorder in
// the context, the run handed to it (it touches no PriceTable). Only a 2xx answer is
// read: 429 and 503 are retried once after their Retry-After, any other
// status fails its region; a region that fails or answers no XML files
// nothing.
void PriceQueryWorker(const AppState& state, PriceQueryContext& context, Toolkit& toolkit);

}  // namespace qlm
