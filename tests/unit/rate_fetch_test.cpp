// Cutting a rate out of a provider's page, the page addresses, and the fetch's
// handling of the window when "ex_" selects no provider (no network needed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rates/rate_fetch.h"
#include "rates/rate_panel.h"
#include "support/ini_file.h"
#include "test_support.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The rows the two pages carry for one yuan, around the value under test.
std::string Provider1Page(const std::string& cell) {
  return "<table>\n<tr><th>人民币 CNY</th><th>x</th></tr>\n<tr><td>1</td><td>" + cell +
         "</td><td>2021-06-01 10:00:00</td></tr>\n<tr><td>1 USD</td><td>7.1174 CNY</td><td>t</td></tr>\n</table>";
}
std::string Provider2Page(const std::string& cell) {
  return "<table>\n<tr><th><p>数量<p></th></tr>\n<tr><td><p>1<p></td><td><p>" + cell +
         "</p></td><td><p>2021-06-01 10:00:00</p></td></tr>\n</table>";
}

struct PageCase {
  const char* what;
  int provider;  // position of "ex_"
  std::string page;
  const char* code;
  const char* rate;
};

TEST(RateFromPage, CutsRoundsAndWritesTheRate) {
  const std::vector<PageCase> cases = {
      {"value, blank and code", 0, Provider1Page("0.1405 USD"), "USD", "0.14"},
      {"half rounds away from zero", 0, Provider1Page("7.125 EUR"), "EUR", "7.13"},
      {"thousands separator stops the reading", 0, Provider1Page("3,345.12 JPY"), "JPY", "3"},
      {"code before the value", 0, Provider1Page("USD 0.1405"), "USD", "0.14"},
      {"whole number", 0, Provider1Page("20 KRW"), "KRW", "20"},
      {"large value", 0, Provider1Page("3452.1200 VND"), "VND", "3452.12"},
      {"no number", 0, Provider1Page("n/a"), "USD", "0"},
      {"rounds to nothing", 0, Provider1Page("0.004 KWD"), "KWD", "0"},
      {"zero", 0, Provider1Page("0.00 USD"), "USD", "0"},
      {"no matching row", 0, "<html><body>查询结果: 无</body></html>", "USD", "0"},
      {"not finite", 0, Provider1Page("1e999 USD"), "USD", "0"},
      // The pattern ignores case, the removals do not: the capital tags stay
      // in front of the number, which then reads as 0.
      {"capital tags match but are not removed", 0, "<TD>1</TD><TD>0.1405 USD</TD><TD>", "USD", "0"},
      {"first match only", 0, Provider1Page("1.5 USD") + Provider1Page("9.5 USD"), "USD", "1.5"},
      {"second provider: text left ends in <p>", 1, Provider2Page("20.4913"), "JPY", "20.49"},
      {"second provider: half up", 1, Provider2Page("0.125"), "GBP", "0.13"},
      {"second provider: separator", 1, Provider2Page("3,345.12"), "VND", "3"},
      {"second provider's page on the first pattern", 0, Provider2Page("20.4913"), "JPY", "0"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RateProvider* provider = RateProviderAt(c.provider);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(RateFromPage(*provider, c.page, c.code), c.rate);
    // "0" is never a rate: the caller keeps the one it had.
    const std::optional<std::string> rate = RateTextFromPage(*provider, c.page, c.code);
    EXPECT_EQ(rate.value_or("0"), c.rate);
    EXPECT_NE(rate, std::optional<std::string>("0"));
  }
}

// Only a finite rate from 0.0001 to 1000000 units per yuan, as saved (two
// decimals), is taken; a number beyond them is refused with what it read.
TEST(ReadRateFromPage, TakesOnlyRatesInRange) {
  struct Case {
    const char* cell;
    std::optional<std::string> rate;
    const char* refusal;
  };
  const Case cases[] = {
      {"-0.14", std::nullopt, "rate -0.14 out of range"},
      {"-3452.12", std::nullopt, "rate -3452.12 out of range"},
      {"0", std::nullopt, ""},
      {"0.00009", std::nullopt, ""},  // rounds to 0, as every rate under 0.005 does
      {"0.0001", std::nullopt, ""},
      {"-0.004", std::nullopt, ""},
      {"0.01", "0.01", ""},
      {"0.1405", "0.14", ""},
      {"3452.12", "3452.12", ""},
      {"1e6", "1000000", ""},
      {"999999.994", "1000000", ""},  // single precision reads it as 1e6
      {"1000000.5", std::nullopt, "rate 1000000.5 out of range"},
      {"2e6", std::nullopt, "rate 2000000 out of range"},
      {"99999999999999999999999999999999", std::nullopt, "rate 1.000000033181e+32 out of range"},
      {"1e999", std::nullopt, "rate inf out of range"},
      {"-1e999", std::nullopt, "rate -inf out of range"},
      {"nan", std::nullopt, ""},  // no decimal number: reads as 0
      {"inf", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    const RateReading reading = ReadRateFromPage(*RateProviderAt(0), Provider1Page(std::string(c.cell) + " USD"), "USD");
    EXPECT_EQ(reading.rate, c.rate);
    EXPECT_EQ(reading.refusal, c.refusal);
  }
}

TEST(RateProviders, PositionsAddressesAndBases) {
  EXPECT_EQ(RateProviderAt(-1), nullptr);
  EXPECT_EQ(RateProviderAt(2), nullptr);
  ASSERT_NE(RateProviderAt(0), nullptr);
  ASSERT_NE(RateProviderAt(1), nullptr);
  EXPECT_EQ(RateProviderAt(0)->name, "汇率接口:123CHA");
  EXPECT_EQ(RateProviderAt(1)->name, "汇率接口:IP138");

  EXPECT_EQ(RateAddress(*RateProviderAt(0), "https://www.123cha.com", "USD"),
            "https://www.123cha.com/hl/?from=CNY&to=USD&q=1");
  EXPECT_EQ(RateAddress(*RateProviderAt(1), "http://qq.ip138.com/", "USD"), "http://qq.ip138.com/hl.asp?from=CNY&to=USD&q=1");

  EndpointSettings endpoints;
  endpoints.rateProvider1 = "https://one.example:8443/";
  endpoints.rateProvider2 = "http://two.example";
  EXPECT_EQ(RateProviderBase(endpoints, 0), "https://one.example:8443");
  EXPECT_EQ(RateProviderBase(endpoints, 1), "http://two.example");
  EXPECT_EQ(RateProviderBase(endpoints, -1), "");
  EXPECT_EQ(RateProgressText("JPY"), "正在查询 JPY 的汇率");
}

TEST(RateFetchContextOf, ComesFromTheProcessState) {
  AppState state;
  state.dataFolder = "/data/folder";
  state.network.maxParallelRequests = 3;
  state.endpoints.rateProvider2 = "http://127.0.0.1:9";
  const RateFetchContext context = RateFetchContextOf(state);
  EXPECT_EQ(context.settingsFile, std::filesystem::path("/data/folder/QLM.ini"));
  EXPECT_EQ(context.maxParallelRequests, 3);
  EXPECT_EQ(context.endpoints.rateProvider2, "http://127.0.0.1:9");
}

// "ex_" with nothing selected: no currency is fetched and no request made;
// every box keeps its rate, the file is not touched, and the label names them.
TEST(RateFetchWithoutProvider, KeepsEveryRateAndSaysSo) {
  test::TempDir dir;
  MemoryToolkit toolkit;
  toolkit.SetSelectedIndex(kRateProviderBox, -1);
  toolkit.SetText("美元_edit", "7.1");
  RateFetchContext context;
  context.endpoints.rateProvider1 = "http://127.0.0.1:1";  // nothing listens there; nothing may be asked anyway
  context.endpoints.rateProvider2 = "http://127.0.0.1:1";
  context.settingsFile = dir / "QLM.ini";
  context.today = [] { return CivilDate{2020, 8, 5}; };

  EXPECT_EQ(FetchRate(context, toolkit, "USD"), "0");
  EXPECT_THAT(toolkit.TextHistory(kPriceLabel), IsEmpty());

  WorkerThread worker = StartRateFetch(context, toolkit);
  ASSERT_TRUE(worker.joinable());
  worker.join();
  EXPECT_EQ(toolkit.Text("美元_edit"), "7.1");
  EXPECT_EQ(toolkit.Text("日元_edit"), "");
  std::vector<std::string_view> all;
  for (const RateBoxRow& row : RateBoxTable()) all.push_back(row.code);
  EXPECT_THAT(toolkit.TextHistory(kPriceLabel), ElementsAre(RateFetchFailedText(all)));
  EXPECT_FALSE(std::filesystem::exists(context.settingsFile));
  EXPECT_TRUE(toolkit.IsEnabled(kRateFetchButton));
  EXPECT_TRUE(toolkit.IsEnabled(kRateProviderBox));
  EXPECT_THAT(toolkit.UnknownNames(), IsEmpty());
}

TEST(RateFetchFailedText, NamesTheCodesInOrder) {
  const std::string_view two[] = {"JPY", "KRW"};
  EXPECT_EQ(RateFetchFailedText(two), "汇率查询完成, 以下货币查询失败, 保留原值: JPY, KRW");
  const std::string_view one[] = {"VND"};
  EXPECT_EQ(RateFetchFailedText(one), "汇率查询完成, 以下货币查询失败, 保留原值: VND");
}

// The fetch itself with no provider chosen: nothing asked, nothing fetched,
// every currency told in region order.
TEST(FetchRates, WithoutAProviderFetchesNothing) {
  RateFetchRequest request;
  request.endpoints.rateProvider1 = "http://127.0.0.1:1";  // nothing listens there; nothing may be asked anyway
  request.endpoints.rateProvider2 = "http://127.0.0.1:1";
  for (int position : {-1, 2}) {
    request.provider = position;
    std::vector<std::size_t> told;
    const RateFetchResult result = FetchRates(request, [&](std::size_t k, const std::optional<std::string>& rate) {
      EXPECT_FALSE(rate.has_value());
      told.push_back(k);
    });
    EXPECT_EQ(result.provider, nullptr);
    EXPECT_FALSE(result.AnyFetched());
    EXPECT_EQ(result.RateOrFailed(23), "0");
    ASSERT_EQ(told.size(), static_cast<std::size_t>(kRegionCount));
    for (std::size_t k = 0; k < told.size(); ++k) EXPECT_EQ(told[k], k);
  }
}

}  // namespace
}  // namespace qlm
