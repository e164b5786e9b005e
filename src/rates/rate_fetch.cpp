#include "rates/rate_fetch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include "state/endpoint_settings.h"
#include "support/ascii_text.h"
#include "support/number_text.h"
#include "support/ordered_parallel.h"
#include "support/regex_matcher.h"
#include "window/toolkit.h"
#include "window/window_layout.h"

namespace qlm {

namespace {

// Each page is asked for as a desktop browser asks for it.
constexpr std::array<RateProvider, 2> kProviders = {{
    {
        "汇率接口:123CHA",
        "/hl/?from=CNY&to=",
        "&q=1",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/84.0.4147.89 "
        "Safari/537.36",
        // The row for one yuan: "<td>1</td><td>0.1405 USD</td><td>...".
        "<td>1</td><td>(.*?)</td><td>",
        "<td>1</td><td>",
        "</td><td>",
    },
    {
        "汇率接口:IP138",
        "/hl.asp?from=CNY&to=",
        "&q=1",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/74.0.3729.108 "
        "Safari/537.36",
        // The page writes "<p>1<p>" in the amount cell. What is left after the
        // removals ends in "<p>", where the number reading stops.
        "<tr><td><p>1<p></td><td><p>(.*?)</p></td><td><p>",
        "<tr><td><p>1<p></td><td><p>",
        "</p></td><td>",
    },
}};

// Every occurrence of `what` removed, in one pass from the left.
void RemoveAll(std::string& text, std::string_view what) {
  if (what.empty()) return;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    out.append(text, from, at - from);
    from = at + what.size();
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

bool IsCurrencyCode(std::string_view code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

}  // namespace

std::string RateProgressText(std::string_view code) {
  return "正在查询 " + std::string(code) + " 的汇率";
}

std::string RateFetchFailedText(std::span<const std::string_view> codes, std::string_view prefix) {
  std::string text(prefix);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += ", ";
    text += codes[i];
  }
  return text;
}

bool RateFetchResult::AllFetched() const {
  return std::all_of(rates.begin(), rates.end(), [](const auto& rate) { return rate.has_value(); });
}

bool RateFetchResult::AnyFetched() const {
  return std::any_of(rates.begin(), rates.end(), [](const auto& rate) { return rate.has_value(); });
}

std::array<bool, kRegionCount> RateFetchResult::Fetched() const {
  std::array<bool, kRegionCount> fetched{};
  for (std::size_t k = 0; k < rates.size(); ++k) fetched[k] = rates[k].has_value();
  return fetched;
}

std::vector<std::string_view> RateFetchResult::FailedCodes() const {
  std::vector<std::string_view> codes;
  for (std::size_t k = 0; k < rates.size(); ++k) {
    if (!rates[k]) codes.push_back(RateBoxTable()[k].code);
  }
  return codes;
}

std::string RateFetchResult::RateOrFailed(std::size_t k) const {
  return k < rates.size() && rates[k] ? *rates[k] : std::string(kFailedRate);
}

const RateProvider* RateProviderAt(int position) {
  if (position < 0 || position >= static_cast<int>(kProviders.size())) return nullptr;
  return &kProviders[static_cast<std::size_t>(position)];
}

std::string RateProviderBase(const EndpointSettings& endpoints, int position) {
  switch (position) {
    case 0:
      return std::string(WithoutTrailingSlashes(endpoints.rateProvider1));
    case 1:
      return std::string(WithoutTrailingSlashes(endpoints.rateProvider2));
    default:
      return {};
  }
}

std::string RateAddress(const RateProvider& provider, std::string_view baseUrl, std::string_view code) {
  return std::string(WithoutTrailingSlashes(baseUrl)) + std::string(provider.pathPrefix) + std::string(code) +
         std::string(provider.pathSuffix);
}

RateReading ReadRateFromPage(const RateProvider& provider, std::string_view pageText, std::string_view code) {
  RegexMatcher matcher;
  matcher.Compile(provider.pattern);
  matcher.Search(pageText);
  std::string text = matcher.MatchText(1);  // "" without a match, which reads as 0
  RemoveAll(text, provider.removeFirst);
  RemoveAll(text, provider.removeSecond);
  RemoveAll(text, code);
  RemoveAll(text, " ");
  const float rate = TextToSingle(text);
  // 0 (also what a text without a number reads as) is no rate: no price can
  // be divided by it.
  const double rounded = std::isfinite(rate) ? RoundHalfAway(rate, 2) : rate;
  if (rounded == 0) return {};
  // Nor is a number no currency is worth: "1e999" or 1e32 would turn every
  // price into 0 yuan, a negative one every price into none.
  if (!std::isfinite(rounded) || rounded < kMinFetchedRate || rounded > kMaxFetchedRate) {
    return {std::nullopt, "rate " + FormatG13(rounded) + " out of range"};
  }
  return {FormatG13(rounded), {}};
}

std::optional<std::string> RateTextFromPage(const RateProvider& provider, std::string_view pageText,
                                            std::string_view code) {
  return ReadRateFromPage(provider, pageText, code).rate;
}

std::string RateFromPage(const RateProvider& provider, std::string_view pageText, std::string_view code) {
  return RateTextFromPage(provider, pageText, code).value_or(std::string(kFailedRate));
}

std::string FetchRateFrom(const RateProvider& provider, std::string_view baseUrl, const HttpSettings& settings,
                          std::string_view code) {
  return TryFetchRateFrom(provider, baseUrl, settings, code).value_or(std::string(kFailedRate));
}

std::optional<std::string> TryFetchRateFrom(const RateProvider& provider, std::string_view baseUrl,
                                            const HttpSettings& settings, std::string_view code) {
  return FetchRateReading(provider, baseUrl, settings, code).rate;
}

RateReading FetchRateReading(const RateProvider& provider, std::string_view baseUrl, const HttpSettings& settings,
                             std::string_view code) {
  if (!IsCurrencyCode(code)) return {};
  HttpRequest request(settings);
  CreateHttpRequest(request);
  (void)request.IsCreated();  // a request that could not be made fails at Send like no answer
  request.Open("GET", RateAddress(provider, baseUrl, code));
  request.SetRequestHeader("Host", HostHeaderOf(baseUrl));
  request.SetRequestHeader("User-Agent", provider.userAgent);
  request.SetRequestHeader("Accept", "*/*");
  request.SetRequestHeader("Connection", "keep-alive");
  request.Send();
  if (request.Status() != 200) return {};
  return ReadRateFromPage(provider, request.ResponseText(), code);
}

RateFetchContext RateFetchContextOf(const AppState& state) {
  RateFetchContext context;
  context.endpoints = state.endpoints;
  context.maxParallelRequests = state.network.maxParallelRequests;
  context.network = state.network;
  context.settingsFile = SettingsFilePath(state.dataFolder);
  return context;
}

std::string FetchRate(const RateFetchContext& context, Toolkit& toolkit, std::string_view code) {
  const int position = toolkit.SelectedIndex(kRateProviderBox);
  const RateProvider* provider = RateProviderAt(position);
  if (provider == nullptr) return std::string(kFailedRate);
  toolkit.SetText(kPriceLabel, RateProgressText(code));
  return FetchRateFrom(*provider, RateProviderBase(context.endpoints, position), HttpSettingsFor(context.endpoints, context.network, RequestKind::RatePage),
                       code);
}

bool SaveFetchedRates(const RateFetchContext& context, Toolkit& toolkit, const RateFetchResult& result) {
  return RatePanel(toolkit, context.settingsFile, context.today).SaveRates(result.Fetched());
}

bool SaveFetchedRates(const std::filesystem::path& settingsFile, const RateFetchResult& result, const CivilDate& today) {
  std::array<std::string, kRegionCount> texts;
  for (std::size_t k = 0; k < texts.size(); ++k) texts[k] = result.rates[k].value_or(std::string());
  return WriteRates(settingsFile, texts, result.Fetched(), today);
}

RateFetchResult FetchRates(const RateFetchRequest& request, const RateFetchProgress& progress) {
  const auto& rows = RateBoxTable();
  const int count = static_cast<int>(rows.size());
  RateFetchResult result;
  result.provider = RateProviderAt(request.provider);
  const std::string base = RateProviderBase(request.endpoints, request.provider);
  HttpSettings settings = HttpSettingsFor(request.endpoints, request.network, RequestKind::RatePage);
  // From here on the whole fetch is bounded.
  settings.stop = StopCondition::Within(std::chrono::seconds(request.network.queryDeadlineSeconds), request.stop);
  const StopCondition& stop = settings.stop;
  const int parallel = std::clamp(request.network.maxParallelRequests, 1, count);
  struct Outcome {
    RateReading reading;
    StopReason stopped = StopReason::None;
  };
  RunOrdered<Outcome>(
      count, parallel,
      [&](int i) -> Outcome {
        if (result.provider == nullptr) return {};
        // A page whose turn comes after the fetch has ended is not asked.
        if (const StopReason reason = stop.Reason(); reason != StopReason::None) return {{}, reason};
        RateReading reading =
            FetchRateReading(*result.provider, base, settings, rows[static_cast<std::size_t>(i)].code);
        // No rate because the fetch ended meanwhile: that is the reason, not the page.
        const StopReason reason = reading.rate || !reading.refusal.empty() ? StopReason::None : stop.Reason();
        return {std::move(reading), reason};
      },
      [&](int i, Outcome outcome) {
        const auto k = static_cast<std::size_t>(i);
        result.rates[k] = std::move(outcome.reading.rate);
        result.refusals[k] = std::move(outcome.reading.refusal);
        result.stops[k] = outcome.stopped;
        if (result.stopped == StopReason::None) result.stopped = outcome.stopped;
        if (progress) progress(k, result.rates[k]);
      });
  return result;
}

RateFetchResult RateFetchWorker(const RateFetchContext& context, Toolkit& toolkit) {
  const auto& rows = RateBoxTable();
  RateFetchRequest request;
  request.provider = toolkit.SelectedIndex(kRateProviderBox);
  request.endpoints = context.endpoints;
  request.network = context.network;
  request.network.maxParallelRequests = context.maxParallelRequests;
  request.stop = context.stop;
  const bool asking = RateProviderAt(request.provider) != nullptr;
  RunCancelShown cancelShown(asking ? context.cancel : nullptr);

  // The label names the currency whose box is filled next, so it reads the
  // same whether the pages are asked one after the other or several at once.
  if (asking) toolkit.SetText(kPriceLabel, RateProgressText(rows[0].code));
  const RateFetchResult result = FetchRates(request, [&](std::size_t k, const std::optional<std::string>& rate) {
    // A currency not fetched keeps the rate its box has.
    if (rate) toolkit.SetText(rows[k].editBox, *rate);
    if (asking && k + 1 < rows.size()) toolkit.SetText(kPriceLabel, RateProgressText(rows[k + 1].code));
  });

  const bool saved = SaveFetchedRates(context, toolkit, result);
  const std::vector<std::string_view> failed = result.FailedCodes();
  const std::string_view prefix = result.stopped == StopReason::Cancelled        ? kRateFetchCancelledPrefix
                                  : result.stopped == StopReason::DeadlinePassed ? kRateFetchDeadlinePrefix
                                                                                 : kRateFetchFailedPrefix;
  toolkit.SetText(kPriceLabel, failed.empty() ? std::string(kRateFetchDoneText) : RateFetchFailedText(failed, prefix));
  cancelShown.End();
  // Only now: a second fetch started earlier could overwrite the boxes or
  // the file while this one is still saving them.
  toolkit.SetEnabled(kRateFetchButton, true);
  toolkit.SetEnabled(kRateProviderBox, true);
  if (saved && result.AnyFetched() && context.saveObserver != nullptr && result.provider != nullptr) {
    std::array<std::string, kRegionCount> texts;
    for (std::size_t k = 0; k < texts.size(); ++k) texts[k] = result.rates[k].value_or(std::string());
    context.saveObserver->RatesSaved(result.provider->name, texts, toolkit);
  }
  return result;
}

WorkerThread StartRateFetch(RateFetchContext context, Toolkit& toolkit) {
  toolkit.SetEnabled(kRateFetchButton, false);
  toolkit.SetEnabled(kRateProviderBox, false);
  try {
    return WorkerThread([context = std::move(context), &toolkit] { RateFetchWorker(context, toolkit); });
  } catch (const std::system_error&) {
    // No thread to be had: leave the window as it was rather than with a
    // button that can never be clicked again.
    toolkit.SetEnabled(kRateFetchButton, true);
    toolkit.SetEnabled(kRateProviderBox, true);
    return {};
  }
}

WorkerThread StartRateFetch(const AppState& state, Toolkit& toolkit) {
  return StartRateFetch(RateFetchContextOf(state), toolkit);
}

}  // namespace qlm
