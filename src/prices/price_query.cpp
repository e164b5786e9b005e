#include "prices/price_query.h"

#include <array>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "prices/price_answer.h"
#include "state/endpoint_settings.h"
#include "support/http_request.h"
#include "support/number_text.h"
#include "support/ordered_parallel.h"
#include "support/store_api.h"

namespace qlm {
namespace {

constexpr std::string_view kAnswerRoot = "offerRatingResults";

bool IsPlainIdByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == ':';
}

// The HTTP requests of one run. Each job takes one for its exchange and gives
// it back, so a connection is reused by the jobs that follow; at most as many
// exist as jobs run at once. All are released with the pool, at the end of
// the run, on the worker's thread.
class RequestPool {
 public:
  explicit RequestPool(HttpSettings settings) : settings_(std::move(settings)) {}

  std::unique_ptr<HttpRequest> Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<HttpRequest> request = std::move(idle_.back());
        idle_.pop_back();
        return request;
      }
    }
    auto request = std::make_unique<HttpRequest>(settings_);
    CreateHttpRequest(*request);  // a request that could not be made fails at Send like no answer
    return request;
  }

  void Give(std::unique_ptr<HttpRequest> request) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(request));
  }

 private:
  HttpSettings settings_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<HttpRequest>> idle_;
};

// What one region's exchange gave: the final status (0 for none) and the
// body up to its first zero byte, empty when the exchange failed or the
// service stayed throttled.
struct RegionAnswer {
  std::int32_t status = 0;
  std::string body;
  StopReason stopped = StopReason::None;  // the query ended before the answer was in
};

RegionAnswer AskRegion(HttpRequest& request, const std::string& address, const std::string& host,
                       const StopCondition& stop) {
  for (int attempt = 0;; ++attempt) {
    // A region whose turn comes after the query has ended is not asked.
    if (const StopReason reason = stop.Reason(); reason != StopReason::None) return {0, {}, reason};
    request.Open("GET", address);
    request.SetRequestHeader("Host", host);
    request.SetRequestHeader("User-Agent", kPriceUserAgent);
    request.SetRequestHeader(kPricePlatformHeader, kPricePlatform);
    request.Send();
    const std::int32_t status = request.Status();
    // No answer because the query ended meanwhile: that is the reason, not
    // the server.
    if (status == 0) return {0, {}, stop.Reason()};
    if (status == 429 || status == 503) {
      // Throttled: the body is no answer. Worth one more try after the wait
      // the service asks for; a second refusal counts as a failed region.
      if (attempt > 0) return {status, {}};
      if (const StopReason reason = stop.Sleep(RetryWait(request.GetResponseHeader("Retry-After")));
          reason != StopReason::None) {
        return {status, {}, reason};
      }
      continue;
    }
    if (!HttpRequest::IsSuccess(status)) return {status, {}};  // an error page, whatever its body holds
    std::string body = request.TakeResponseBody();
    CutAtZeroByte(body);
    return {status, std::move(body)};
  }
}

}  // namespace

std::string PercentEncodeOfferId(std::string_view offerId) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(offerId.size());
  for (char c : offerId) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPlainIdByte(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string OfferListText(const std::vector<std::string>& offerIds) {
  std::string list;
  for (std::size_t i = 0; i < offerIds.size(); ++i) {
    if (i > 0) list += ',';
    list += PercentEncodeOfferId(offerIds[i]);
  }
  return list;
}

std::string PriceRequestAddress(std::string_view storeApiBase, const RegionInfo& region, std::string_view offerList) {
  std::string address = StoreApiBase(storeApiBase);
  address += kPriceServicePath;
  address += "?country=";
  address += region.countryCode;
  address += "&ifSubscriber=false&locale=zh_TW&pid=&currency=";
  address += region.currencyCode;
  address += "&offerIds=";
  address += offerList;
  return address;
}

std::string QueryingText(std::string_view countryCode) {
  std::string text = "正在查询 ";
  text += countryCode;
  text += " 区域的价格";
  return text;
}

std::chrono::milliseconds RetryWait(std::string_view retryAfter) {
  while (!retryAfter.empty() && (retryAfter.front() == ' ' || retryAfter.front() == '\t')) retryAfter.remove_prefix(1);
  while (!retryAfter.empty() && (retryAfter.back() == ' ' || retryAfter.back() == '\t')) retryAfter.remove_suffix(1);
  if (retryAfter.empty()) return kDefaultRetryWait;
  for (char c : retryAfter) {
    if (c < '0' || c > '9') return kDefaultRetryWait;
  }
  std::uint64_t seconds = 0;
  const auto [end, ec] = std::from_chars(retryAfter.data(), retryAfter.data() + retryAfter.size(), seconds);
  (void)end;
  if (ec != std::errc()) return kMaxRetryWait;  // more seconds than fit: far beyond the cap
  const auto limit = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(kMaxRetryWait).count());
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::min(seconds, limit)), kMaxRetryWait);
}

bool ReadPriceAnswer(XmlDocument& document, std::string_view body, std::vector<PriceEntry>& entries) {
  entries.clear();
  if (!document.LoadBytes(TextBeforeZeroByte(body))) return false;
  std::int32_t count = 0;
  if (!document.ChildCount(kAnswerRoot, count)) count = 0;
  entries.reserve(static_cast<std::size_t>(std::max<std::int32_t>(count, 0)));
  for (std::int32_t n = 1; n <= count; ++n) {
    const std::string entry = std::string(kAnswerRoot) + "/@" + std::to_string(n);
    PriceEntry read;
    if (!document.NodeText(entry + "/offerId", read.offerId)) continue;
    if (!document.NodeText(entry + "/rating/finalTotalAmount", read.priceText)) read.priceText = "0";
    entries.push_back(std::move(read));
  }
  return true;
}

std::string_view RefusalText(PriceQueryRefusal refusal) {
  return refusal == PriceQueryRefusal::MissingRate ? kMissingRateText : kTooManyRowsText;
}

std::optional<PriceQueryRefusal> CheckPriceQuery(const RateSet& rates, std::size_t offerCount) {
  if (!rates.AllPresent()) return PriceQueryRefusal::MissingRate;
  if (offerCount > static_cast<std::size_t>(kMaxQueriedRows)) return PriceQueryRefusal::TooManyOffers;
  return std::nullopt;
}

const OfferPrices* PriceQueryResult::Find(std::string_view offerId) const {
  const auto found = positions_.find(std::string(offerId));
  return found == positions_.end() ? nullptr : &offers[found->second];
}

Expected<PriceQueryResult, PriceQueryRefusal> RunPriceQuery(const PriceQueryRequest& request, PriceTable& table,
                                                            QueryRegion& queryRegion,
                                                            const PriceQueryProgress& progress) {
  if (request.offerIds.size() > static_cast<std::size_t>(kMaxQueriedRows)) {
    return Unexpected<PriceQueryRefusal>{PriceQueryRefusal::TooManyOffers};
  }
  PriceQueryResult result;
  // One time for every answer of the query: the time it was asked.
  result.timeUtc =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  // What this query filed, each offer and region once, in the order first filed.
  std::vector<std::pair<std::string, int>> filed;
  {
    // From here on the whole query is bounded, the waits of its regions included.
    const StopCondition stop =
        StopCondition::Within(std::chrono::seconds(request.network.queryDeadlineSeconds), request.stop);
    HttpSettings settings = HttpSettingsFor(request.endpoints, request.network, RequestKind::PriceAnswer);
    settings.stop = stop;
    RequestPool requests(std::move(settings));
    const std::string offerList = OfferListText(request.offerIds);
    // Only these are filed: an answer may list any number of others.
    const AskedOffers asked(request.offerIds);
    const std::string base = StoreApiBase(request.endpoints.storeApi);
    const std::string host = HostHeaderOf(base);
    std::unordered_map<std::string, std::array<bool, kRegionCount>> seen;

    if (progress) progress(1);
    std::vector<PriceEntry> entries;
    RunOrdered<RegionAnswer>(
        kRegionCount, request.network.maxParallelRequests,
        [&](int job) {
          const std::string address = PriceRequestAddress(base, RegionTable()[static_cast<std::size_t>(job)], offerList);
          try {
            std::unique_ptr<HttpRequest> http = requests.Take();
            RegionAnswer answer = AskRegion(*http, address, host, stop);
            requests.Give(std::move(http));
            return answer;
          } catch (const std::bad_alloc&) {
            return RegionAnswer();  // no memory for this answer: the region is one that failed
          }
        },
        [&](int job, RegionAnswer answer) {
          const int index = job + 1;
          SetQueryRegion(queryRegion, index);
          PriceAnswerRead read;
          try {
            read = ReadAskedPriceAnswer(answer.body, asked, entries);
          } catch (const std::bad_alloc&) {
            // An answer too large for the memory left files nothing for its
            // region, like one that does not parse.
          }
          std::string().swap(answer.body);
          if (!HttpRequest::IsSuccess(answer.status) || !read.isAnswer) {
            result.failures.push_back({index, answer.status, answer.stopped});
            if (result.stopped == StopReason::None) result.stopped = answer.stopped;
          }
          if (read.loaded) {
            // Later entries of one answer overwrite earlier ones of the same offer.
            for (const PriceEntry& entry : entries) {
              table.File(entry.offerId, index, entry.priceText, result.timeUtc);
              bool& first = seen[entry.offerId][static_cast<std::size_t>(job)];
              if (!first) {
                first = true;
                filed.emplace_back(entry.offerId, index);
              }
            }
          }
          if (index < kRegionCount && progress) progress(index + 1);
        });
  }

  // Converted with the rates as they are now that the answers are in.
  if (request.rates) result.rates = request.rates();
  const auto add = [&](const std::string& offerId) {
    if (result.positions_.contains(offerId)) return;
    const PriceRecord* record = table.Find(offerId);
    if (record == nullptr) return;
    result.positions_.emplace(offerId, result.offers.size());
    result.offers.push_back(ConvertPrices(*record, result.rates));
  };
  for (const std::string& offerId : request.offerIds) add(offerId);
  result.filed.reserve(filed.size());
  for (const auto& [offerId, region] : filed) {
    add(offerId);
    result.filed.push_back({result.positions_.at(offerId), region});
  }
  return result;
}

}  // namespace qlm
