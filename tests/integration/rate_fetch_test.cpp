// "更新汇率" against the store simulator: the first provider over HTTPS with
// the test CA, the second over plain HTTP with its GB2312 page; what goes on
// the wire, what the boxes, the label and the settings file end up with, the
// two controls around the save, and the same outcome whether the pages are
// asked one at a time or six at once. Also "qlm rates", run as a program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rates/rate_fetch.h"
#include "rates/rate_panel.h"
#include "store_server.h"
#include "support/ini_file.h"
#include "test_certificate.h"
#include "forwarding_toolkit.h"
#include "test_support.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using sim::Fault;
using sim::HttpHeader;
using sim::StoreServer;
using sim::StoreServerOptions;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Written down here independently of the program's constants.
constexpr const char* kUserAgent1 =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/84.0.4147.89 "
    "Safari/537.36";
constexpr const char* kUserAgent2 =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/74.0.3729.108 "
    "Safari/537.36";
constexpr const char* kDoneText = "汇率查询完成,已保存方便下次使用! (长时间不更新可能微小有误差)";
constexpr const char* kGroupCaption = "汇率设置 - 1人民币 - 本地汇率最后更新时间: ";
constexpr CivilDate kSaveDate{2020, 8, 5};

const std::vector<std::string> kCodes = {"TWD", "HKD", "KRW", "SGD", "JPY", "RUB", "THB", "USD",
                                         "EUR", "GBP", "AUD", "PLN", "SEK", "NOK", "BRL", "INR",
                                         "ZAR", "CAD", "PHP", "MYR", "ARS", "TRY", "VND", "UYU"};

// The simulator's own quotes, held in single precision and rounded to two
// places (ARS 127.8350 is 127.83499... as a float).
const std::map<std::string, std::string> kSimulatedRates = {
    {"TWD", "4.43"}, {"HKD", "1.09"},  {"KRW", "183.52"}, {"SGD", "0.19"},   {"JPY", "20.49"},  {"RUB", "12.94"},
    {"THB", "4.91"}, {"USD", "0.14"},  {"EUR", "0.13"},   {"GBP", "0.11"},   {"AUD", "0.21"},   {"PLN", "0.56"},
    {"SEK", "1.47"}, {"NOK", "1.48"},  {"BRL", "0.78"},   {"INR", "11.72"},  {"ZAR", "2.6"},    {"CAD", "0.19"},
    {"PHP", "7.91"}, {"MYR", "0.65"},  {"ARS", "127.83"}, {"TRY", "4.51"},   {"VND", "3452.12"}, {"UYU", "5.62"},
};

std::string Target(int provider, const std::string& code) {
  return std::string(provider == 0 ? "/hl/" : "/hl.asp") + "?from=CNY&to=" + code + "&q=1";
}

std::vector<std::string> Boxes(const Toolkit& toolkit) {
  std::vector<std::string> boxes;
  for (const RateBoxRow& row : RateBoxTable()) boxes.push_back(toolkit.Text(row.editBox));
  return boxes;
}

std::vector<std::string> ProgressTexts() {
  std::vector<std::string> texts;
  for (const std::string& code : kCodes) texts.push_back("正在查询 " + code + " 的汇率");
  return texts;
}

// Two simulators, one per provider: HTTPS with a throw-away CA for the first,
// plain HTTP for the second.
class RateFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    const auto certificates = sim::WriteTestCertificates(dir_.path(), &error);
    ASSERT_TRUE(certificates) << error;
    StoreServerOptions tls;
    tls.offers = 0;
    tls.tls = true;
    tls.certificateFile = certificates->certificateFile;
    tls.privateKeyFile = certificates->privateKeyFile;
    tls.workerThreads = 8;  // a delayed answer holds a worker; six may be asked at once
    StoreServerOptions plain;
    plain.offers = 0;
    plain.workerThreads = 8;
    servers_[0] = std::make_unique<StoreServer>(tls);
    servers_[1] = std::make_unique<StoreServer>(plain);
    for (auto& server : servers_) ASSERT_TRUE(server->Start(&error)) << error;

    context_.endpoints.rateProvider1 = servers_[0]->BaseUrl();
    context_.endpoints.rateProvider2 = servers_[1]->BaseUrl();
    context_.endpoints.caFile = certificates->caFile.string();
    context_.settingsFile = dir_ / "QLM.ini";
    context_.today = [] { return kSaveDate; };
    context_.maxParallelRequests = 1;
  }

  StoreServer& Server(int provider) { return *servers_[static_cast<std::size_t>(provider)]; }

  // Chosen values on both pages: a separator, a half, a value with its code,
  // a text without a number (GBP); and a 404 for KRW, whose page still holds
  // a rate. GBP and KRW are not fetched.
  void ServeChosenRates() {
    for (auto& server : servers_) {
      server->SetRateText("USD", "0.1405");
      server->SetRateText("EUR", "7.125");
      server->SetRateText("JPY", "3,345.12");
      server->SetRateText("GBP", "n/a");
      Fault notFound;
      notFound.status = 404;
      server->InjectFault("/hl/?from=CNY&to=KRW&q=1", notFound);
      server->InjectFault("/hl.asp?from=CNY&to=KRW&q=1", notFound);
    }
  }

  // The rates of ServeChosenRates; `failed` stands for GBP and KRW, which
  // keep what they had ("" in a fresh window, "0" as qlm prints them).
  std::map<std::string, std::string> ChosenRates(const std::string& failed = "") const {
    std::map<std::string, std::string> rates = kSimulatedRates;
    rates["USD"] = "0.14";
    rates["EUR"] = "7.13";
    rates["JPY"] = "3";
    rates["GBP"] = failed;
    rates["KRW"] = failed;
    return rates;
  }

  static std::vector<std::string> InRegionOrder(const std::map<std::string, std::string>& rates) {
    std::vector<std::string> ordered;
    for (const std::string& code : kCodes) ordered.push_back(rates.at(code));
    return ordered;
  }

  TempDir dir_;
  std::unique_ptr<StoreServer> servers_[2];
  RateFetchContext context_;
};

TEST_F(RateFetchTest, EachProviderIsAskedAtItsAddressWithItsFourHeadersInOrder) {
  for (int provider : {0, 1}) {
    SCOPED_TRACE(provider);
    for (auto& server : servers_) server->ClearRequests();
    MemoryToolkit toolkit;
    toolkit.SetSelectedIndex(kRateProviderBox, provider);
    RateFetchWorker(context_, toolkit);

    EXPECT_EQ(Boxes(toolkit), InRegionOrder(kSimulatedRates));
    EXPECT_EQ(Server(1 - provider).RequestCount(), 0u);
    const std::vector<sim::RecordedRequest> requests = Server(provider).Requests();
    ASSERT_EQ(requests.size(), kCodes.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const sim::RecordedRequest& request = requests[i];
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.target, Target(provider, kCodes[i]));
      EXPECT_EQ(request.tls, provider == 0);
      EXPECT_EQ(request.body, "");
      EXPECT_THAT(request.headers, ElementsAre(HttpHeader{"Host", Server(provider).HostHeader()},
                                               HttpHeader{"User-Agent", provider == 0 ? kUserAgent1 : kUserAgent2},
                                               HttpHeader{"Accept", "*/*"}, HttpHeader{"Connection", "keep-alive"}));
    }
  }
}

// One currency as the window asks it: the position of "ex_" picks the host.
TEST_F(RateFetchTest, FetchRateFollowsTheListPosition) {
  MemoryToolkit toolkit;
  toolkit.SetSelectedIndex(kRateProviderBox, 0);
  EXPECT_EQ(FetchRate(context_, toolkit, "USD"), "0.14");
  toolkit.SetSelectedIndex(kRateProviderBox, 1);
  EXPECT_EQ(FetchRate(context_, toolkit, "USD"), "0.14");
  EXPECT_THAT(toolkit.TextHistory(kPriceLabel), ElementsAre("正在查询 USD 的汇率", "正在查询 USD 的汇率"));
  ASSERT_EQ(Server(0).RequestCount(), 1u);
  ASSERT_EQ(Server(1).RequestCount(), 1u);
  EXPECT_EQ(Server(0).Requests()[0].target, "/hl/?from=CNY&to=USD&q=1");
  EXPECT_EQ(Server(1).Requests()[0].target, "/hl.asp?from=CNY&to=USD&q=1");

  // A code that is no currency code never reaches the address.
  for (const char* code : {"", "US", "USDX", "U/D", "a&b", "US "}) {
    EXPECT_EQ(FetchRate(context_, toolkit, code), "0") << code;
  }
  EXPECT_EQ(Server(1).RequestCount(), 1u);
}

TEST_F(RateFetchTest, ChosenValuesAndAMissingPageGiveTheirRatesAndTheFetchGoesOn) {
  ServeChosenRates();
  for (int provider : {0, 1}) {
    for (int parallel : {1, 6}) {
      SCOPED_TRACE(testing::Message() << "provider " << provider << ", " << parallel << " at once");
      MemoryToolkit toolkit;
      toolkit.SetSelectedIndex(kRateProviderBox, provider);
      RateFetchContext context = context_;
      context.maxParallelRequests = parallel;
      Server(provider).ClearRequests();
      RateFetchWorker(context, toolkit);
      EXPECT_EQ(Boxes(toolkit), InRegionOrder(ChosenRates()));
      EXPECT_EQ(Server(provider).RequestCount(), kCodes.size());  // SGD and the rest after the 404 too
    }
  }
}

TEST_F(RateFetchTest, APageBeyondItsLimitFailsItsCurrencyOnly) {
  // The USD page grows past MaxRatePageBytes (a rate on it and all): USD is
  // one that failed; the limit is a setting of its own.
  for (int provider : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "provider " << provider);
    Fault huge;
    huge.replaceBody = "<p>1 CNY = 0.1405 USD</p>" + std::string(8192, ' ');
    Server(provider).InjectFault(Target(provider, "USD"), huge);
    RateFetchContext context = context_;
    context.network.maxRatePageBytes = 4096;
    MemoryToolkit toolkit;
    toolkit.SetSelectedIndex(kRateProviderBox, provider);
    const RateFetchResult result = RateFetchWorker(context, toolkit);
    EXPECT_EQ(result.FailedCodes(), std::vector<std::string_view>{"USD"});
    for (const RateBoxRow& row : RateBoxTable()) {
      EXPECT_EQ(toolkit.Text(row.editBox), row.code == "USD" ? "" : kSimulatedRates.at(std::string(row.code))) << row.code;
    }
  }
}

TEST_F(RateFetchTest, LabelNamesEachCurrencyThenTheEndAndTheRatesAreSaved) {
  WriteFileBytes(context_.settingsFile,
                 "[Endpoints]\r\nRateProvider2=" + context_.endpoints.rateProvider2 + "\r\n[EX]\r\nUSD=9\r\nXYZ=1\r\n");
  MemoryToolkit toolkit;
  toolkit.SetSelectedIndex(kRateProviderBox, 1);
  ServeChosenRates();
  RateFetchWorker(context_, toolkit);

  // The end names the currencies not fetched, in region order.
  std::vector<std::string> expected = ProgressTexts();
  expected.push_back("汇率查询完成, 以下货币查询失败, 保留原值: KRW, GBP");
  EXPECT_THAT(toolkit.TextHistory(kPriceLabel), ElementsAreArray(expected));
  EXPECT_EQ(toolkit.Text(kRateGroup), std::string(kGroupCaption) + "2020/8/5");

  // The rates fetched, in region order, then the date; the other lines kept.
  for (const std::string& code : kCodes) {
    EXPECT_EQ(ReadProfileString(context_.settingsFile, "EX", code, "missing"), ChosenRates("missing").at(code)) << code;
  }
  EXPECT_EQ(ReadProfileString(context_.settingsFile, "EX", "Time", "missing"), "2020/8/5");
  EXPECT_EQ(ReadProfileString(context_.settingsFile, "EX", "XYZ", "missing"), "1");
  EXPECT_EQ(ReadProfileString(context_.settingsFile, "Endpoints", "RateProvider2", "missing"),
            context_.endpoints.rateProvider2);

  // The next start shows what was fetched.
  MemoryToolkit restarted;
  RatePanel(restarted, context_.settingsFile).LoadRates();
  EXPECT_EQ(Boxes(restarted), InRegionOrder(ChosenRates()));
}

TEST_F(RateFetchTest, SixAtOnceGiveTheSameWindowAndFileAsOneAtATime) {
  ServeChosenRates();
  for (auto& server : servers_) server->SetRateLatency(std::chrono::milliseconds(20));
  std::vector<std::string> boxes[2];
  std::vector<std::string> labels[2];
  std::string files[2];
  for (int run : {0, 1}) {
    MemoryToolkit toolkit;
    toolkit.SetSelectedIndex(kRateProviderBox, 0);
    RateFetchContext context = context_;
    context.maxParallelRequests = run == 0 ? 1 : 6;
    context.settingsFile = dir_ / ("QLM" + std::to_string(run) + ".ini");
    RateFetchWorker(context, toolkit);
    boxes[run] = Boxes(toolkit);
    labels[run] = toolkit.TextHistory(kPriceLabel);
    files[run] = ReadFileBytes(context.settingsFile);
  }
  EXPECT_EQ(boxes[1], boxes[0]);
  EXPECT_EQ(labels[1], labels[0]);
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(boxes[0], InRegionOrder(ChosenRates()));
}

// The window as a person sees it around the end of a fetch: what happened to
// the two controls, the group caption and the label, in order.
class ControlLog final : public test::ForwardingToolkit {
 public:
  explicit ControlLog(MemoryToolkit& inner) : ForwardingToolkit(inner), inner_(inner) {}
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  void SetText(std::string_view name, std::string_view text) override {
    if (name == kRateGroup || (name == kPriceLabel && text == kDoneText)) Note(std::string(name) + " text");
    inner_.SetText(name, text);
  }
  void SetEnabled(std::string_view name, bool enabled) override {
    Note(std::string(name) + (enabled ? " enabled" : " disabled"));
    inner_.SetEnabled(name, enabled);
  }

 private:
  void Note(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }

  MemoryToolkit& inner_;
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST_F(RateFetchTest, ButtonAndListStayDisabledUntilTheRatesAreSaved) {
  for (auto& server : servers_) server->SetRateLatency(std::chrono::milliseconds(20));
  MemoryToolkit window;
  ControlLog toolkit(window);
  WorkerThread worker;
  int fetchesStarted = 0;
  toolkit.SetEventHandler([&](const UiEvent& event) {
    if (event.kind == EventKind::ButtonClicked && event.control == kRateFetchButton) {
      ++fetchesStarted;
      worker = StartRateFetch(context_, toolkit);
    }
  });

  ASSERT_TRUE(window.ClickButton(kRateFetchButton));
  // While it runs, neither a second click nor a change of provider gets through.
  EXPECT_FALSE(window.ClickButton(kRateFetchButton));
  EXPECT_FALSE(window.CloseDropDown(kRateProviderBox, 0));
  EXPECT_FALSE(window.IsEnabled(kRateFetchButton));
  EXPECT_FALSE(window.IsEnabled(kRateProviderBox));
  ASSERT_TRUE(worker.joinable());
  worker.join();

  EXPECT_EQ(fetchesStarted, 1);
  EXPECT_THAT(toolkit.Entries(), ElementsAre("按钮2 disabled", "ex_ disabled", "分组框2 text", "price text",
                                             "按钮2 enabled", "ex_ enabled"));
  EXPECT_TRUE(window.IsEnabled(kRateFetchButton));
  EXPECT_TRUE(window.IsEnabled(kRateProviderBox));
  EXPECT_EQ(Server(1).RequestCount(), kCodes.size());  // the window opens on the second provider
  EXPECT_THAT(window.UnknownNames(), IsEmpty());
}

// The provider unreachable: every box and the file keep the rates they had,
// the date too, and the label says which currencies failed instead of
// claiming a save.
TEST_F(RateFetchTest, UnreachableProviderKeepsEveryRateAndSaysSo) {
  std::string ini = "[EX]\r\n";
  for (const std::string& code : kCodes) ini += code + "=" + kSimulatedRates.at(code) + "\r\n";
  ini += "Time=2020/8/1\r\n";
  WriteFileBytes(context_.settingsFile, ini);
  MemoryToolkit toolkit;
  RatePanel(toolkit, context_.settingsFile).LoadRates();
  toolkit.SetSelectedIndex(kRateProviderBox, 1);
  const std::string base = Server(1).BaseUrl();
  Server(1).Stop();
  context_.endpoints.rateProvider2 = base;
  context_.maxParallelRequests = 6;
  RateFetchWorker(context_, toolkit);

  EXPECT_EQ(Boxes(toolkit), InRegionOrder(kSimulatedRates));
  EXPECT_EQ(ReadFileBytes(context_.settingsFile), ini);
  EXPECT_EQ(toolkit.Text(kRateGroup), std::string(kGroupCaption) + "2020/8/1");
  std::string failed;
  for (const std::string& code : kCodes) failed += (failed.empty() ? "" : ", ") + code;
  EXPECT_EQ(toolkit.Text(kPriceLabel), "汇率查询完成, 以下货币查询失败, 保留原值: " + failed);
}

// "qlm rates" runs the same fetch and prints what the boxes got.
// `runAs`: a command that runs the tool as another user ("" for none).
std::string RunTool(const std::string& arguments, int& status, const std::string& runAs = "") {
  const std::string command = runAs + std::string("'") + QLM_TOOL_EXECUTABLE + "' " + arguments + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return {};
  }
  std::string out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST_F(RateFetchTest, QlmRatesPrintsTheRatesAndSavesOnlyWhenAsked) {
  const std::string ini = "[Endpoints]\nRateProvider1=" + context_.endpoints.rateProvider1 + "\nRateProvider2=" +
                          context_.endpoints.rateProvider2 + "\nCaFile=" + context_.endpoints.caFile +
                          "\n[Other]\nkeep=me\n";
  WriteFileBytes(context_.settingsFile, ini);
  std::string expected;
  for (const std::string& code : kCodes) expected += code + "\t" + kSimulatedRates.at(code) + "\n";

  int status = -1;
  const std::string dataDir = "--data-dir '" + dir_.path().string() + "'";
  EXPECT_EQ(RunTool("rates " + dataDir, status), expected);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Server(0).RequestCount(), 0u);
  EXPECT_EQ(Server(1).RequestCount(), kCodes.size());
  EXPECT_EQ(ReadFileBytes(context_.settingsFile), ini);

  // Two currencies fail: printed as "0", named on standard error, exit 1;
  // saved as the window saves, without them.
  ServeChosenRates();
  const std::string before = FormatRateDate(LocalToday());
  const std::string out = RunTool("rates --provider 1 --save " + dataDir, status);
  const std::string after = FormatRateDate(LocalToday());
  EXPECT_EQ(status, 1);
  for (const std::string& code : kCodes) {
    EXPECT_THAT(out, ::testing::HasSubstr(code + "\t" + ChosenRates("0").at(code) + "\n")) << code;
  }
  EXPECT_THAT(out, ::testing::HasSubstr("qlm: no rate for KRW GBP\n"));
  EXPECT_EQ(Server(0).RequestCount(), kCodes.size());
  for (const std::string& code : kCodes) {
    EXPECT_EQ(ReadProfileString(context_.settingsFile, "EX", code, "missing"), ChosenRates("missing").at(code)) << code;
  }
  EXPECT_THAT(ReadProfileString(context_.settingsFile, "EX", "Time", "missing"), AnyOf(before, after));
  EXPECT_EQ(ReadProfileString(context_.settingsFile, "Other", "keep", "missing"), "me");
}

// A page's number that no currency is worth fails its currency as a missing
// page does, named with what was read; the file keeps the rate it had. A
// rate typed by hand, however far from the page's, refuses nothing.
TEST_F(RateFetchTest, QlmRatesRefusesARateOutOfRangeAndKeepsTheSavedOne) {
  std::string typed = "[Endpoints]\nRateProvider2=" + context_.endpoints.rateProvider2 + "\n[EX]\n";
  for (const std::string& code : kCodes) typed += code + "=" + (code == "EUR" ? "123456" : "7.1") + "\n";
  typed += "Time=2020/8/1\n";
  struct Case {
    const char* name;
    std::map<std::string, std::string> shown;  // the pages' texts; the rest are the simulated quotes
    std::vector<std::string> errLines;
    std::map<std::string, std::string> saved;  // the file afterwards, where it differs from `typed`
  };
  std::map<std::string, std::string> allNegative;
  std::string allCodes;
  for (const std::string& code : kCodes) {
    allNegative[code] = "-0.14";
    allCodes += " " + code;
  }
  const Case cases[] = {
      {"every page negative", allNegative, {"qlm: no rate for" + allCodes + " (rate -0.14 out of range)"}, {}},
      {"some beyond every currency",
       {{"USD", "-0.14"}, {"JPY", "99999999999999999999999999999999"}, {"VND", "1000000.5"}, {"KRW", "1e999"}},
       {"qlm: no rate for KRW (rate inf out of range)", "qlm: no rate for JPY (rate 1.000000033181e+32 out of range)",
        "qlm: no rate for USD (rate -0.14 out of range)", "qlm: no rate for VND (rate 1000000.5 out of range)"},
       {{"EUR", "0.13"}, {"TWD", "4.43"}, {"UYU", "5.62"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(context_.settingsFile, typed);
    for (const std::string& code : kCodes) {
      const auto shown = c.shown.find(code);
      Server(1).SetRateText(code, shown != c.shown.end() ? std::optional<std::string>(shown->second) : std::nullopt);
    }
    int status = -1;
    const std::string out = RunTool("rates --save --data-dir '" + dir_.path().string() + "'", status);
    EXPECT_EQ(status, 1);
    for (const std::string& code : kCodes) {
      const std::string printed = c.shown.contains(code) ? "0" : kSimulatedRates.at(code);
      EXPECT_THAT(out, ::testing::HasSubstr(code + "\t" + printed + "\n")) << code;
    }
    std::vector<std::string> errLines;  // in region order, one per number read
    for (std::size_t at = out.find("qlm: "); at != std::string::npos; at = out.find("qlm: ", at + 1)) {
      errLines.push_back(out.substr(at, out.find('\n', at) - at));
    }
    EXPECT_EQ(errLines, c.errLines);
    if (c.saved.empty()) {
      EXPECT_EQ(ReadFileBytes(context_.settingsFile), typed);  // nothing fetched: not even the date
      continue;
    }
    for (const std::string& code : kCodes) {
      const std::string expected = c.shown.contains(code) ? (code == "EUR" ? "123456" : "7.1")
                                                           : kSimulatedRates.at(code);
      EXPECT_EQ(ReadProfileString(context_.settingsFile, "EX", code, "missing"), expected) << code;
    }
    for (const auto& [code, rate] : c.saved) {
      EXPECT_EQ(ReadProfileString(context_.settingsFile, "EX", code, "missing"), rate) << code;
    }
  }
}

// The window names such a currency with the others that failed, and its box
// keeps what it held.
TEST_F(RateFetchTest, TheWindowKeepsTheBoxOfARateOutOfRangeAndNamesIt) {
  MemoryToolkit toolkit;
  toolkit.SetSelectedIndex(kRateProviderBox, 1);
  toolkit.SetText("美元_edit", "7.1");
  Server(1).SetRateText("USD", "-0.14");
  Server(1).SetRateText("GBP", "n/a");
  const RateFetchResult result = RateFetchWorker(context_, toolkit);
  EXPECT_EQ(result.refusals[7], "rate -0.14 out of range");
  EXPECT_EQ(toolkit.Text("美元_edit"), "7.1");
  EXPECT_EQ(toolkit.Text(kPriceLabel), "汇率查询完成, 以下货币查询失败, 保留原值: USD, GBP");
  EXPECT_EQ(ReadProfileString(context_.settingsFile, "EX", "USD", "missing"), "missing");
  EXPECT_EQ(ReadProfileString(context_.settingsFile, "EX", "EUR", "missing"), "0.13");
}

TEST_F(RateFetchTest, QlmRatesSaveLeavesAReadOnlySettingsFileAsItIs) {
  const std::string ini = "[Endpoints]\nRateProvider2=" + context_.endpoints.rateProvider2 + "\n[EX]\nTWD=4.43\n";
  WriteFileBytes(context_.settingsFile, ini);
  ASSERT_EQ(::chmod(context_.settingsFile.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);  // the folder would allow replacing it
  // Root may write any file: the tool then runs as a user who may not.
  std::string runAs;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as an unprivileged user";
    runAs = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }

  int status = -1;
  const std::string out = RunTool("rates --save --data-dir '" + dir_.path().string() + "'", status, runAs);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(out, ::testing::HasSubstr("qlm: cannot write " + context_.settingsFile.string() + "\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("USD\t0.14\n"));  // the rates were fetched and printed
  EXPECT_EQ(Server(1).RequestCount(), kCodes.size());
  EXPECT_EQ(ReadFileBytes(context_.settingsFile), ini);
  struct stat after {};
  ASSERT_EQ(::stat(context_.settingsFile.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(after.st_uid, ::getuid());
  // Nothing else was left in the folder by the save.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace qlm
