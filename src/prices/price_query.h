#pragma once
// The price query: for the offers asked, the store's price service is asked
// for the price in each of the 24 regions (one request per region for all the
// offers at once), every answer is filed into the process-wide PriceTable,
// and the offers' prices come back as values, converted into yuan.
//
// RunPriceQuery is the service: typed inputs, a typed result or an error,
// progress through a callback; it touches no window. The window's handler
// (price_query_window.h) calls it and writes the cells; `qlm prices` and
// `qlm total` call it and print.
//
// The regions are asked with up to NetworkSettings::maxParallelRequests
// requests in flight, but the answers are filed strictly in region order, so
// the table and the result are the same as when the regions are asked one
// after the other.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "prices/price_table.h"
#include "prices/price_values.h"
#include "rates/rate_set.h"
#include "state/app_state.h"
#include "support/expected.h"
#include "support/region_table.h"
#include "support/stop_condition.h"
#include "support/xml_document.h"

namespace qlm {

inline constexpr std::string_view kPriceServicePath = "/supercarp/rating/offers/anonymous";
inline constexpr std::string_view kPricePlatformHeader = "X-Origin-Platform";
inline constexpr std::string_view kPricePlatform = "PCWIN";

inline constexpr std::string_view kPriceNoticeTitle = "提示";
inline constexpr std::string_view kMissingRateText = "请先更新/手动输入汇率! ";
inline constexpr std::string_view kTooManyRowsText = "一次性选中游戏数量请不要大于300!";
// One request carries every offer asked; this bounds the URL's length.
inline constexpr int kMaxQueriedRows = 300;
// The longest a throttled region is waited for before its one retry.
inline constexpr std::chrono::milliseconds kMaxRetryWait{5000};
// The wait before the retry when the answer names none that can be read.
inline constexpr std::chrono::milliseconds kDefaultRetryWait{1000};

// Why a query is not run; its message is titled kPriceNoticeTitle.
enum class PriceQueryRefusal {
  MissingRate,    // a currency has no rate: kMissingRateText
  TooManyOffers,  // more than kMaxQueriedRows offers: kTooManyRowsText
};
std::string_view RefusalText(PriceQueryRefusal refusal);

// The checks before a query, in order: every currency has a rate text (a
// rate of "0" is no missing one), then at most kMaxQueriedRows offers.
std::optional<PriceQueryRefusal> CheckPriceQuery(const RateSet& rates, std::size_t offerCount);

// What a query asks.
struct PriceQueryRequest {
  // The offers, in the order asked (the list's order); they go into every
  // request as they are given, repeats included.
  std::vector<std::string> offerIds;
  EndpointSettings endpoints;  // StoreApi and the extra CA bundle
  // MaxParallelRequests, QueryDeadlineSeconds (the longest the whole query
  // may take), and the limits and failure log of each request.
  NetworkSettings network;
  // Stops the query at once when a stop is requested on its source: the
  // exchanges under way end, no further region is asked, and what was
  // answered before is filed and converted as usual.
  std::stop_token stop;
  // The rates the prices are converted with, asked once every answer is in
  // (a rate typed while the query runs counts). None: every rate reads as 0.
  std::function<RateSet()> rates;
};

// A region of a query that gave no price answer: the exchange failed, the
// status was not 2xx, the body was no "offerRatingResults" document, or the
// query was stopped before the answer was in.
struct RegionFailure {
  int region = 0;           // region index, 1 to 24
  std::int32_t status = 0;  // the answer's status; 0 when there was none
  // Why the query ended before this region's answer was in; None when the
  // region failed by itself.
  StopReason stopped = StopReason::None;
  friend bool operator==(const RegionFailure&, const RegionFailure&) = default;
};

// Told, on the calling thread, of the region whose answer is awaited next
// (its index, 1 to 24), in region order: first 1, then each next one as the
// answer before it has been filed.
using PriceQueryProgress = std::function<void(int region)>;

struct PriceQueryResult {
  std::int64_t timeUtc = 0;  // when it was asked: the filing time of every price it brought
  RateSet rates;             // what the prices were converted with
  // The prices of every offer asked that the table holds, each once, in the
  // order asked; then those of every other offer the answers listed, in the
  // order first filed. An offer the table does not hold has none.
  std::vector<OfferPrices> offers;
  // Each offer and region this query filed a price for, once, in the order
  // first filed; its price (the last one filed) is in `offers`.
  struct Filed {
    std::size_t offer = 0;  // into `offers`
    int regionIndex = 0;    // 1..24
  };
  std::vector<Filed> filed;
  // The regions that gave no price answer, in region order. What was filed
  // is filed all the same: this only tells how the query went.
  std::vector<RegionFailure> failures;
  // Why the query ended early (a stop request, its deadline): the reason
  // of its regions that were not answered; None when it ran to its end.
  StopReason stopped = StopReason::None;

  // The prices of `offerId` (byte for byte); nullptr when there are none.
  const OfferPrices* Find(std::string_view offerId) const;

 private:
  friend Expected<PriceQueryResult, PriceQueryRefusal> RunPriceQuery(const PriceQueryRequest&, PriceTable&,
                                                                     QueryRegion&, const PriceQueryProgress&);
  std::unordered_map<std::string, std::size_t> positions_;  // offerId -> into `offers`
};

// The query. `table` and `queryRegion` are the process-wide state it keeps
// between queries (the cache of every price filed, QueryCountryCode and
// QueryCurrencyCode). Refused with TooManyOffers for more than
// kMaxQueriedRows offers (the rates are the caller's to check, see
// CheckPriceQuery). Only a 2xx answer is read: 429 and 503 are retried once
// after their Retry-After, any other status fails its region; a region that
// fails or answers no XML files nothing, and only the offers asked are filed.
// The whole query ends at request.network.queryDeadlineSeconds or at a stop
// of request.stop, whichever comes first, the throttled regions' waits
// included; the regions whose answers were not in by then fail with that
// reason, and the ones answered before are filed and converted.
Expected<PriceQueryResult, PriceQueryRefusal> RunPriceQuery(const PriceQueryRequest& request, PriceTable& table,
                                                            QueryRegion& queryRegion,
                                                            const PriceQueryProgress& progress = {});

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

}  // namespace qlm
