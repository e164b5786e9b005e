#pragma once
// The two exchange-rate pages as the simulator serves them, shaped like the
// real providers' pages so that the program's patterns cut the rate out:
//   provider 1 (UTF-8):  ...<tr><td>1</td><td>0.1405 USD</td><td>...
//   provider 2 (GB2312): ...<tr><td><p>1<p></td><td><p>0.1405</p></td><td><p>...
// Rates are fixed per currency (units of the currency that one CNY buys,
// four decimals, realistic magnitudes). Deterministic, reentrant.
#include <optional>
#include <string>
#include <string_view>

namespace qlm::sim {

// The quoted rate of `currencyCode` ("0.1405", "3452.1200"), or "" for a
// currency the providers do not quote. Only rates from CNY are quoted.
std::string SimulatedRateText(std::string_view currencyCode);

// The page for "?from=<from>&to=<to>&q=<amount>" (values decoded). A pair
// that is not quoted, or an amount that is not a whole number from 1 to
// 1000000, gives the page without its result rows. `shownResult`, when
// given, is written as the converted amount in place of the simulated quote
// (any text: "3,345.12", "abc"), and then any target currency is quoted.
std::string RateProvider1Page(std::string_view from, std::string_view to, std::string_view amount,
                              std::optional<std::string_view> shownResult = std::nullopt);
// The same for provider 2, as GB2312 bytes.
std::string RateProvider2Page(std::string_view from, std::string_view to, std::string_view amount,
                              std::optional<std::string_view> shownResult = std::nullopt);

// UTF-8 to GB2312 for ASCII and the Chinese characters these pages use;
// any other character becomes "?".
std::string PageTextToGb2312(std::string_view utf8);

}  // namespace qlm::sim
