#pragma once
// The rate fetch behind "更新汇率" ("按钮2"): asks the exchange-rate page chosen
// in "ex_" for each of the 24 currencies, cuts the rate out of the page,
// writes it rounded to two decimals into the currency's box in region order,
// saves the 24 rates with today's date to "QLM.ini" (RatePanel::SaveRates)
// and reports the end in the label "price".
//
// FetchRates is the fetch itself, a service of typed inputs that touches no
// window: `qlm rates` calls it and prints. RateFetchWorker is the window's
// side: it calls FetchRates and writes the boxes, the label and the file.
//
// A currency whose page fails (no answer, a status other than 200, no match,
// no number, a rate that reads as 0, a rate outside kMinFetchedRate to
// kMaxFetchedRate) keeps the rate its box and the file had: a "0" would turn
// every later price of its region into "无汇率". The
// fetch goes on with the next currency, saves the rates it got with today's
// date (no date when it got none) and names the failed currencies in the
// label instead of the usual end text. There is no retry, no fallback to the
// other provider and no message box.
//
// Threads: StartRateFetch runs on the user-interface thread and returns at
// once; RateFetchWorker runs on the worker it starts. Up to
// NetworkSettings::maxParallelRequests pages are asked at once, each on a
// helper thread with its own HttpRequest and RegexMatcher, but the boxes are
// written by the worker alone, in region order, so the outcome is the same as
// asking one page after the other. "按钮2" and "ex_" stay disabled until the
// rates are saved and the end is reported: that is what keeps two fetches
// (and two saves) from interleaving.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <functional>

#include "rates/rate_panel.h"
#include "state/app_state.h"
#include "support/worker_thread.h"
#include "support/http_request.h"
#include "support/stop_condition.h"
#include "window/run_cancel.h"

namespace qlm {

class Toolkit;

// The rate of a currency whose fetch failed, where a text must stand for it
// (FetchRate, RateFromPage, what "qlm rates" prints).
inline constexpr std::string_view kFailedRate = "0";
// The label "price" once the fetch has ended with every rate.
inline constexpr std::string_view kRateFetchDoneText = "汇率查询完成,已保存方便下次使用! (长时间不更新可能微小有误差)";
// The label "price" once the fetch has ended without some rates, before
// their codes: "汇率查询完成, 以下货币查询失败, 保留原值: JPY, KRW".
inline constexpr std::string_view kRateFetchFailedPrefix = "汇率查询完成, 以下货币查询失败, 保留原值: ";
// The same once a person stopped the fetch, and once its deadline passed.
inline constexpr std::string_view kRateFetchCancelledPrefix = "汇率查询已取消, 以下货币保留原值: ";
inline constexpr std::string_view kRateFetchDeadlinePrefix = "汇率查询超时, 以下货币保留原值: ";

// kRateFetchFailedPrefix (or `prefix`) followed by `codes` joined with ", ".
std::string RateFetchFailedText(std::span<const std::string_view> codes,
                                std::string_view prefix = kRateFetchFailedPrefix);

// The label "price" while `code` is being fetched: "正在查询 " + code + " 的汇率".
std::string RateProgressText(std::string_view code);

// The rates a fetch takes, in units of the currency one yuan buys. The 24
// currencies lie between about 0.1 and a few thousand; the bounds leave a
// currency that loses most of its value room, and keep out what no currency
// is worth (a negative rate, 1e32) before it is saved for every later query.
inline constexpr double kMinFetchedRate = 0.0001;
inline constexpr double kMaxFetchedRate = 1'000'000;

// One exchange-rate page and how its rate is cut out.
struct RateProvider {
  std::string_view name;         // the item of "ex_" that selects it
  std::string_view pathPrefix;   // the path and query up to the currency code
  std::string_view pathSuffix;   // the rest of the query after the code
  std::string_view userAgent;
  std::string_view pattern;      // compiled with the matcher's defaults: ignore case, multiline, global
  std::string_view removeFirst;  // removed from the match first, every occurrence
  std::string_view removeSecond; // removed second; then the code, then every blank
};

// The provider of a position of "ex_": 0 the first ("汇率接口:123CHA"), 1 the
// second ("汇率接口:IP138"); nullptr for any other position (none selected).
const RateProvider* RateProviderAt(int position);

// The base URL of the provider at `position` from the endpoints
// (RateProvider1 or RateProvider2), without a closing "/"; "" for a position
// that selects none.
std::string RateProviderBase(const EndpointSettings& endpoints, int position);

// The page address of `code` on `baseUrl`, e.g.
// "https://www.123cha.com/hl/?from=CNY&to=USD&q=1".
std::string RateAddress(const RateProvider& provider, std::string_view baseUrl, std::string_view code);

// What a page gave for one currency: its rate text, or nothing and, when the
// page held a number that is no rate, why.
struct RateReading {
  std::optional<std::string> rate;
  // "rate -0.14 out of range" for a number that is not finite or, rounded,
  // lies outside kMinFetchedRate to kMaxFetchedRate; "" for every other
  // failure (no answer, no number, a rate that rounds to 0) and for a rate.
  std::string refusal;
};

// The rate read from a page's text: the first match of the provider's
// pattern (empty when none), with the provider's two removal strings, the
// code and every blank removed in that order (case-sensitive); its leading
// decimal number read as atof does, held in single precision, rounded to two
// decimals halves away from zero and written as "%.13g" does. No rate when
// the text holds no number, when the number rounds to 0 (one yuan buys
// something), or when it is not finite (1e999) or lies outside
// kMinFetchedRate to kMaxFetchedRate (-0.14, 1e32): the last two with their
// refusal. A rate saved earlier, typed or fetched, plays no part.
RateReading ReadRateFromPage(const RateProvider& provider, std::string_view pageText, std::string_view code);
// ReadRateFromPage's rate.
std::optional<std::string> RateTextFromPage(const RateProvider& provider, std::string_view pageText,
                                            std::string_view code);
// RateTextFromPage, "0" for nothing.
std::string RateFromPage(const RateProvider& provider, std::string_view pageText, std::string_view code);

// One GET of the page of `code` with the provider's four headers in order
// (Host: the base URL's host, User-Agent, Accept: */*, Connection:
// keep-alive), no body and no cookies, on a new HttpRequest; ReadRateFromPage
// of the answer's text on status 200, else no rate. A code that is not three
// ASCII letters gives nothing without a request, so the address stays the
// provider's. Does not touch the window; safe on any thread.
RateReading FetchRateReading(const RateProvider& provider, std::string_view baseUrl, const HttpSettings& settings,
                             std::string_view code);
// FetchRateReading's rate.
std::optional<std::string> TryFetchRateFrom(const RateProvider& provider, std::string_view baseUrl,
                                            const HttpSettings& settings, std::string_view code);
// TryFetchRateFrom, "0" for nothing.
std::string FetchRateFrom(const RateProvider& provider, std::string_view baseUrl, const HttpSettings& settings,
                          std::string_view code);

// Told of each save a fetch makes (the price history keeps them). rates/
// knows only this interface; the program and qlm plug in the observer.
class RateSaveObserver {
 public:
  virtual ~RateSaveObserver() = default;
  // On the fetch's worker, after the save, the end text and the enabling of
  // "按钮2" and "ex_": a slow observer holds up nothing the user waits for.
  // `providerItem` is the item of "ex_" the rates came from
  // ("汇率接口:IP138"), `rates` the 24 texts saved, region order, "" for a
  // currency the fetch did not get (its box and file keep an older rate).
  // Only told of a save that holds at least one rate.
  virtual void RatesSaved(std::string_view providerItem, const std::array<std::string, kRegionCount>& rates,
                          Toolkit& toolkit) = 0;
};

// What one fetch got, region order: each currency's rate text, or nothing
// when its page could not be had or gave no rate.
struct RateFetchResult {
  std::array<std::optional<std::string>, kRegionCount> rates;
  // The provider asked; nullptr when none was chosen (then nothing was fetched).
  const RateProvider* provider = nullptr;
  // For each currency not fetched because the fetch ended before its page
  // was in (a stop request, the deadline): why; None for the others.
  std::array<StopReason, kRegionCount> stops{};
  // Why the fetch ended early; None when it ran to its end.
  StopReason stopped = StopReason::None;
  // For each currency whose page held a number that is no rate: the
  // refusal (RateReading); "" for the others.
  std::array<std::string, kRegionCount> refusals;

  bool AllFetched() const;
  bool AnyFetched() const;
  // Which currencies were fetched, region order.
  std::array<bool, kRegionCount> Fetched() const;
  // The codes of the currencies not fetched, region order.
  std::vector<std::string_view> FailedCodes() const;
  // The rate of region index k (0-based), kFailedRate when not fetched.
  std::string RateOrFailed(std::size_t k) const;
};

// What FetchRates asks for: taken once when it starts.
struct RateFetchRequest {
  // The position of the provider in "ex_" (RateProviderAt); any other: none
  // chosen, so no page is asked and no rate fetched.
  int provider = -1;
  EndpointSettings endpoints;  // the two providers' base URLs and the extra CA bundle
  // MaxParallelRequests: pages asked at once (1: one after the other);
  // QueryDeadlineSeconds: the longest the whole fetch may take; and the
  // limits and failure log of each request.
  NetworkSettings network;
  // Ends the fetch at once when a stop is requested on its source: the
  // pages under way are dropped and no further one is asked; the rates in
  // before are kept.
  std::stop_token stop;
};

// Told, on the calling thread, of each currency in region order as its
// outcome is known: its place k (0-based) and its rate, nothing when it was
// not fetched. Currency k + 1 is the one awaited next.
using RateFetchProgress = std::function<void(std::size_t k, const std::optional<std::string>& rate)>;

// The fetch: the provider's page of each of the 24 currencies, up to
// request.network.maxParallelRequests at once, each on a helper thread with
// its own HttpRequest, the outcomes told in region order, so the result is the
// same as asking one page after the other. Touches no window and no file.
// Ends at request.network.queryDeadlineSeconds or at a stop of request.stop,
// whichever comes first; the currencies not in by then are not fetched, and
// `stops` says why.
RateFetchResult FetchRates(const RateFetchRequest& request, const RateFetchProgress& progress = {});

// What the window's fetch needs from the process: taken once when it starts.
struct RateFetchContext {
  EndpointSettings endpoints;         // the two providers' base URLs and the extra CA bundle
  int maxParallelRequests = 6;        // pages asked at once; 1: one after the other
  NetworkSettings network;            // the limits and failure log of each request
  std::filesystem::path settingsFile; // "QLM.ini" of the data folder
  DateSource today;                   // the date saved; empty: the machine's local date
  RateSaveObserver* saveObserver = nullptr;  // told of a save that was written; must outlive the fetch
  // Stops the fetch (Esc, the cancel control); none by default.
  std::stop_token stop;
  // Shows the cancel control while the fetch runs; none by default. Must
  // outlive the fetch.
  RunCancel* cancel = nullptr;
};

// The context of the program's own fetch: the state's endpoints, its
// [Network] MaxParallelRequests and the settings file of its data folder.
RateFetchContext RateFetchContextOf(const AppState& state);

// One currency as the window asks it: reads the position of "ex_" ("0"
// without a request when it selects no provider), sets the label "price" to
// RateProgressText(code), then FetchRateFrom the selected provider.
std::string FetchRate(const RateFetchContext& context, Toolkit& toolkit, std::string_view code);

// The window's fetch, on the calling thread: the provider from "ex_" (read
// once; "ex_" is disabled for the duration), then FetchRates, and for the 24
// currencies in region order the label "price" names the currency whose box
// is filled next and the box gets its rate (a currency not fetched leaves its
// box as it was); then SaveFetchedRates (the file and the caption of
// "分组框2") and the label's end text: kRateFetchDoneText, or
// RateFetchFailedText of the currencies not fetched (with the cancelled or
// deadline prefix when the fetch was stopped); last the cancel control
// hidden, "按钮2" and "ex_" enabled again, and the save observer told.
// Answers what was fetched.
RateFetchResult RateFetchWorker(const RateFetchContext& context, Toolkit& toolkit);

// Saves what `result` got as the window does at the end of a fetch: the
// fetched currencies' boxes and today's date (RatePanel::SaveRates with the
// fetched ones), nothing when none was fetched. Answers whether the file
// holds what was fetched (true when nothing was).
bool SaveFetchedRates(const RateFetchContext& context, Toolkit& toolkit, const RateFetchResult& result);
// The same without a window: the fetched rates themselves and `today` into
// `settingsFile` (WriteRates).
bool SaveFetchedRates(const std::filesystem::path& settingsFile, const RateFetchResult& result, const CivilDate& today);

// The click handler of "按钮2": disables "按钮2" and "ex_" and starts a new
// thread running RateFetchWorker, which it hands back (the program detaches it, a
// test joins it). `toolkit` must outlive the thread. Should the thread not
// start, the two controls are enabled again and an empty thread is returned.
WorkerThread StartRateFetch(RateFetchContext context, Toolkit& toolkit);
// The same with RateFetchContextOf(state).
WorkerThread StartRateFetch(const AppState& state, Toolkit& toolkit);

}  // namespace qlm
