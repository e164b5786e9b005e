// The price query against the store simulator: the checks before a run, the
// requests on the wire, the filing of the answers into the price table, the
// cells in the three display modes, the cache across runs, failing and
// throttled regions, and parallel requests giving what one at a time gives.
#include "prices/price_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prices/game_details.h"
#include "prices/price_query_window.h"
#include "state/app_state.h"
#include "store_pages.h"
#include "store_server.h"
#include "store_server_test.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using sim::PriceRegionRule;
using sim::RecordedRequest;
using sim::StoreServer;
using sim::StoreServerOptions;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr const char* kServicePath = "/supercarp/rating/offers/anonymous";

// An answer of the price service: each entry an id and a price (nothing: the
// entry has no price).
using Entry = std::pair<std::string, std::optional<std::string>>;
std::string Answer(const std::vector<Entry>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><offerRatingResults>";
  for (const auto& [id, price] : entries) {
    xml += "<offerRatingResult><offerId>" + id + "</offerId><offerType>Base Game</offerType>";
    if (price) xml += "<rating><finalTotalAmount>" + *price + "</finalTotalAmount><currency>X</currency></rating>";
    xml += "<isOwned>false</isOwned></offerRatingResult>";
  }
  return xml + "</offerRatingResults>";
}

PriceRegionRule Body(std::string body) {
  PriceRegionRule rule;
  rule.body = std::move(body);
  return rule;
}

std::string CountryOf(const RecordedRequest& request) { return sim::QueryValue(request.query, "country").value_or("?"); }

class PriceQueryTest : public test::StoreServerTest {
 protected:
  void SetUp() override {
    StoreServerOptions options;
    options.offers = 400;
    options.workerThreads = 8;
    ASSERT_NO_FATAL_FAILURE(StartStore(options, &state_.endpoints.storeApi));
    state_.network.maxParallelRequests = 6;
    SetRates(toolkit_, "1");
    // Every region answers nothing unless a test says otherwise.
    for (const RegionInfo& region : RegionTable()) server_->AddPriceRegionRule(std::string(region.countryCode), Body(Answer({})));
  }

  static void SetRates(MemoryToolkit& toolkit, const std::string& rate) {
    for (const RegionInfo& region : RegionTable()) toolkit.SetText(region.rateBox, rate);
  }

  void Serve(std::string_view country, const std::vector<Entry>& entries) {
    server_->AddPriceRegionRule(std::string(country), Body(Answer(entries)));
  }

  // Appends rows holding `ids` in column 0; returns their indices.
  std::vector<int> AddRows(MemoryToolkit& toolkit, const std::vector<std::string>& ids) {
    std::vector<int> rows;
    for (const std::string& id : ids) rows.push_back(toolkit.List().AppendRow(id));
    return rows;
  }

  // StartPriceQuery and wait for the worker; false when it was refused.
  bool Run(MemoryToolkit& toolkit, PriceQueryContext& context) {
    WorkerThread run = StartPriceQuery(state_, context, toolkit);
    if (!run.joinable()) return false;
    EXPECT_FALSE(toolkit.List().IsEnabled());
    run.join();
    EXPECT_TRUE(toolkit.List().IsEnabled());
    EXPECT_EQ(toolkit.FocusedControl(), kGameListName);
    return true;
  }
  bool Run() { return Run(toolkit_, context_); }

  std::vector<RecordedRequest> PriceRequests() const {
    std::vector<RecordedRequest> requests;
    for (RecordedRequest& request : server_->Requests()) {
      if (request.path == kServicePath) requests.push_back(std::move(request));
    }
    return requests;
  }

  // The 24 price cells of a row.
  std::vector<std::string> Cells(int row, MemoryToolkit* toolkit = nullptr) {
    const RowTexts cells = (toolkit ? *toolkit : toolkit_).List().RowCells(row);
    return std::vector<std::string>(cells.begin() + kFirstPriceColumn, cells.begin() + kFirstPriceColumn + kRegionCount);
  }

  // Cells of the first regions, the rest being as `rest`.
  static std::vector<std::string> CellsOf(std::vector<std::string> first, const std::string& rest) {
    first.resize(kRegionCount, rest);
    return first;
  }

  AppState state_;
  PriceQueryContext context_;
  MemoryToolkit toolkit_;
};

// The service on its own, as a caller without a window (qlm, a watch-list
// check) runs it: typed ids in, the offers' prices as values out.
TEST_F(PriceQueryTest, RunPriceQueryAnswersTypedPricesWithoutAWindow) {
  Serve("TW", {{"A", "59.99"}, {"B", std::nullopt}});
  Serve("HK", {{"A", "14.2"}, {"C", "3"}});
  PriceRegionRule failing;
  failing.status = 500;
  server_->AddPriceRegionRule("JP", failing);

  PriceQueryRequest request;
  request.offerIds = {"A", "B", "A"};
  request.endpoints = state_.endpoints;
  request.network = state_.network;
  std::array<std::string, kRegionCount> rateTexts;
  rateTexts.fill("1");
  rateTexts[0] = "4.43";
  request.rates = [&] { return RateSet::FromTexts(rateTexts); };
  PriceTable table;
  QueryRegion region;
  std::vector<int> progress;
  const Expected<PriceQueryResult, PriceQueryRefusal> answered =
      RunPriceQuery(request, table, region, [&](int index) { progress.push_back(index); });
  ASSERT_TRUE(answered.has_value());
  const PriceQueryResult& result = *answered;

  std::vector<int> inOrder(kRegionCount);
  for (int k = 0; k < kRegionCount; ++k) inOrder[static_cast<std::size_t>(k)] = k + 1;
  EXPECT_EQ(progress, inOrder);
  EXPECT_EQ(region.countryCode, "UY");
  // The offers asked, each once and in order; C, which nobody asked for, is not filed.
  ASSERT_THAT(result.offers, SizeIs(2));
  EXPECT_EQ(result.offers[0].offerId, "A");
  EXPECT_EQ(result.offers[1].offerId, "B");
  EXPECT_EQ(result.Find("C"), nullptr);
  const RegionPrice& aInTw = result.Find("A")->regions[0];
  EXPECT_EQ(aInTw.priceText, "59.99");
  EXPECT_FLOAT_EQ(aInTw.price, 59.99f);
  EXPECT_FLOAT_EQ(aInTw.rate, 4.43f);
  EXPECT_EQ(aInTw.cnyText, "13.54");
  EXPECT_DOUBLE_EQ(aInTw.cny, 13.54);
  EXPECT_GT(aInTw.filedUtc, 0);
  EXPECT_EQ(aInTw.filedUtc, result.timeUtc);
  EXPECT_TRUE(aInTw.Counts());
  EXPECT_EQ(result.Find("A")->regions[1].cnyText, "14.2");
  EXPECT_EQ(result.Find("B")->regions[0].priceText, "0");  // listed without a price
  EXPECT_FALSE(result.Find("B")->regions[0].Counts());
  EXPECT_EQ(result.Find("B")->regions[1].priceText, "");   // never listed there
  EXPECT_EQ(result.Find("D"), nullptr);
  EXPECT_EQ(result.rates[0].text, "4.43");
  // What this query filed, in the order first filed.
  std::vector<std::pair<std::string, int>> filed;
  for (const PriceQueryResult::Filed& slot : result.filed) filed.emplace_back(result.offers[slot.offer].offerId, slot.regionIndex);
  EXPECT_THAT(filed, ElementsAre(std::pair<std::string, int>{"A", 1}, std::pair<std::string, int>{"B", 1},
                                 std::pair<std::string, int>{"A", 2}));
  ASSERT_THAT(result.failures, SizeIs(1));
  EXPECT_EQ(result.failures[0].region, 5);  // JP
  EXPECT_EQ(result.failures[0].status, 500);
  // The table keeps the asked offers' prices for the queries after, and nothing else.
  ASSERT_NE(table.Find("A"), nullptr);
  EXPECT_EQ(table.Find("A")->prices[1], "14.2");
  EXPECT_EQ(table.Find("C"), nullptr);
}

TEST_F(PriceQueryTest, RequestsOnTheWireInRegionOrder) {
  state_.network.maxParallelRequests = 1;
  const std::vector<int> rows = AddRows(toolkit_, {"Origin.OFR.50.0000001", "OFB-EAST:48217", "DR:225064100"});
  toolkit_.List().SetSelectedRows(std::vector<int>{rows[0], rows[2]});
  ASSERT_TRUE(Run());

  const std::vector<RecordedRequest> requests = PriceRequests();
  ASSERT_THAT(requests, SizeIs(kRegionCount));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const RegionInfo& region = RegionTable()[i];
    const RecordedRequest& request = requests[i];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, std::string(kServicePath) + "?country=" + std::string(region.countryCode) +
                                  "&ifSubscriber=false&locale=zh_TW&pid=&currency=" + std::string(region.currencyCode) +
                                  "&offerIds=Origin.OFR.50.0000001,DR:225064100");
    ASSERT_GE(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[0], (sim::HttpHeader{"Host", server_->HostHeader()}));
    EXPECT_EQ(request.headers[1], (sim::HttpHeader{"User-Agent", "Mozilla/5.0 EA Download Manager Origin/10.0.1.16631"}));
    EXPECT_EQ(request.headers[2], (sim::HttpHeader{"X-Origin-Platform", "PCWIN"}));
    EXPECT_FALSE(request.Header("Content-Length").has_value());
    EXPECT_EQ(request.body, "");
  }
  // One request object for the run: the connection is kept.
  EXPECT_EQ(requests.front().connection, requests.back().connection);
  // The label named each region before its answer; the query region ends on the last.
  // Then the details of the current game replace it (no current row here).
  std::vector<std::string> labels;
  for (const RegionInfo& region : RegionTable()) labels.push_back(QueryingText(region.countryCode));
  labels.push_back(std::string(kNoRanking));
  EXPECT_EQ(toolkit_.TextHistory(kPriceLabel), labels);
  EXPECT_EQ(context_.queryRegion.countryCode, "UY");
  EXPECT_EQ(context_.queryRegion.currencyCode, "UYU");
}

TEST_F(PriceQueryTest, ThreeHundredRowsRunAndThreeHundredOneAreRefused) {
  std::vector<std::string> ids;
  for (const auto& offer : server_->Data().offers) {
    if (ids.size() < 301) ids.push_back(offer.offerId);
  }
  ASSERT_THAT(ids, SizeIs(301));
  std::vector<int> rows = AddRows(toolkit_, ids);
  toolkit_.List().SetSelectedRows(rows);
  EXPECT_FALSE(Run());
  EXPECT_THAT(toolkit_.Messages(), ElementsAre(ShownMessage{"提示", "一次性选中游戏数量请不要大于300!"}));
  EXPECT_TRUE(toolkit_.List().IsEnabled());

  // An empty rate box is named first, whatever the selection.
  toolkit_.ClearMessages();
  toolkit_.SetText(RegionTable()[5].rateBox, "");
  EXPECT_FALSE(Run());
  EXPECT_THAT(toolkit_.Messages(), ElementsAre(ShownMessage{"提示", "请先更新/手动输入汇率! "}));
  EXPECT_THAT(PriceRequests(), IsEmpty());

  toolkit_.ClearMessages();
  toolkit_.SetText(RegionTable()[5].rateBox, "1");
  toolkit_.List().DeselectRow(rows[150]);
  ASSERT_TRUE(Run());
  EXPECT_THAT(toolkit_.Messages(), IsEmpty());
  const std::vector<RecordedRequest> requests = PriceRequests();
  ASSERT_THAT(requests, SizeIs(kRegionCount));
  const std::vector<std::string> sent = sim::SplitOfferIds(sim::QueryValue(requests[0].query, "offerIds").value_or(""));
  EXPECT_THAT(sent, SizeIs(300));
  EXPECT_EQ(sent[150], ids[151]);
}

TEST_F(PriceQueryTest, NoSelectionStillAsksEveryRegion) {
  const std::vector<int> rows = AddRows(toolkit_, {"A"});
  Serve("TW", {{"A", "59.99"}});
  ASSERT_TRUE(Run());
  const std::vector<RecordedRequest> requests = PriceRequests();
  ASSERT_THAT(requests, SizeIs(kRegionCount));
  for (const RecordedRequest& request : requests) EXPECT_TRUE(request.target.ends_with("&offerIds=")) << request.target;
  // No row was selected, so no offer was asked: the answer files nothing
  // and no cell changes.
  EXPECT_EQ(context_.priceTable.Find("A"), nullptr);
  EXPECT_THAT(Cells(rows[0]), Each(std::string()));
}

TEST_F(PriceQueryTest, RegionsWithoutTheOfferInTheThreeModes) {
  const std::vector<int> rows = AddRows(toolkit_, {"A", "B"});
  toolkit_.List().SetSelectedRows(rows);
  toolkit_.SetText(RegionTable()[0].rateBox, "4.43");
  Serve("TW", {{"A", "59.99"}, {"B", std::nullopt}});
  Serve("KR", {{"A", "1490"}});

  struct ModeCase {
    std::string_view button;
    std::vector<std::string> a;
    std::vector<std::string> b;
  };
  const ModeCase cases[] = {
      {kRmbOnlyButton, CellsOf({"13.54", "0", "1490"}, "0"), CellsOf({"0"}, "0")},
      {kSourceOnlyButton, CellsOf({"59.99", "", "1490"}, ""), CellsOf({"0"}, "")},
      {kSourceAndRmbButton, CellsOf({"59.99 (13.54)", " (0)", "1490 (1490)"}, " (0)"), CellsOf({"0 (0)"}, " (0)")},
  };
  for (const ModeCase& c : cases) {
    toolkit_.SetChecked(c.button, true);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Cells(rows[0]), c.a) << c.button;
    EXPECT_EQ(Cells(rows[1]), c.b) << c.button;
  }
}

TEST_F(PriceQueryTest, TableIsACacheAcrossRuns) {
  const std::vector<int> rows = AddRows(toolkit_, {"A", "B"});
  toolkit_.SetChecked(kSourceOnlyButton, true);
  Serve("TW", {{"A", "59.99"}});
  Serve("HK", {{"A", "468"}});
  toolkit_.List().SetSelectedRows(std::vector<int>{rows[0]});
  ASSERT_TRUE(Run());
  ASSERT_EQ(context_.priceTable.Size(), 1u);

  // TW now fails in three ways in turn; HK brings a new price.
  Serve("HK", {{"A", "399"}, {"B", "158"}});
  PriceRegionRule drop;
  drop.dropConnection = true;
  server_->AddPriceRegionRule("TW", drop);
  toolkit_.List().SetSelectedRows(rows);
  ASSERT_TRUE(Run());
  ASSERT_EQ(context_.priceTable.Size(), 2u);
  EXPECT_EQ(context_.priceTable.Records()[0].offerId, "A");
  EXPECT_EQ(context_.priceTable.Records()[1].offerId, "B");
  EXPECT_EQ(Cells(rows[0]), CellsOf({"59.99", "399"}, ""));
  EXPECT_EQ(Cells(rows[1]), CellsOf({"", "158"}, ""));

  for (std::string body : {std::string("\x01\x02 garbage"), std::string(), std::string("<html>busy</html>")}) {
    server_->AddPriceRegionRule("TW", Body(body));
    ASSERT_TRUE(Run());
    EXPECT_EQ(Cells(rows[0])[0], "59.99");
  }
  EXPECT_EQ(context_.priceTable.Size(), 2u);
}

TEST_F(PriceQueryTest, EachPriceKeepsTheTimeOfTheRunThatFiledIt) {
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  AddRows(toolkit_, {"A"});
  toolkit_.List().SetSelectedRows(std::vector<int>{0});
  Serve("TW", {{"A", "59.99"}});
  Serve("HK", {{"A", "468"}});
  const std::int64_t before = now();
  ASSERT_TRUE(Run());
  const std::int64_t after = now();
  const PriceRecord* record = context_.priceTable.Find("A");
  ASSERT_NE(record, nullptr);
  const std::int64_t first = record->filedUtc[0];
  EXPECT_GE(first, before);
  EXPECT_LE(first, after);
  EXPECT_EQ(record->filedUtc[1], first) << "one time for the whole run";
  EXPECT_EQ(record->filedUtc[2], 0) << "KR never listed A";

  // TW fails in the second run: its price and its time stay those of the first.
  PriceRegionRule drop;
  drop.dropConnection = true;
  server_->AddPriceRegionRule("TW", drop);
  const std::int64_t secondBefore = now();
  ASSERT_TRUE(Run());
  record = context_.priceTable.Find("A");
  EXPECT_EQ(record->filedUtc[0], first);
  EXPECT_GE(record->filedUtc[1], secondBefore);
}

TEST_F(PriceQueryTest, ModeSwitchedAfterARunChangesNothingUntilTheNext) {
  const std::vector<int> rows = AddRows(toolkit_, {"A"});
  toolkit_.List().SetSelectedRows(rows);
  toolkit_.SetText(RegionTable()[0].rateBox, "4.43");
  Serve("TW", {{"A", "59.99"}});
  ASSERT_TRUE(Run());
  EXPECT_EQ(Cells(rows[0])[0], "13.54");
  toolkit_.SetChecked(kSourceAndRmbButton, true);
  EXPECT_EQ(Cells(rows[0])[0], "13.54");
  ASSERT_TRUE(Run());
  EXPECT_EQ(Cells(rows[0])[0], "59.99 (13.54)");
}

TEST_F(PriceQueryTest, LaterEntriesOverwriteAndOnlyAskedOffersOfSuccessfulAnswersAreFiled) {
  const std::vector<int> rows = AddRows(toolkit_, {"A", "b"});
  toolkit_.List().SetSelectedRows(rows);
  toolkit_.SetChecked(kSourceOnlyButton, true);
  Serve("TW", {{"A", "1"}, {"B", "7"}, {"A", "2"}});  // "B" is not "b"
  PriceRegionRule error = Body(Answer({{"A", "3"}}));
  error.status = 500;
  server_->AddPriceRegionRule("HK", error);
  ASSERT_TRUE(Run());
  // HK's 500 is no answer, whatever its body says; "B" was never asked.
  EXPECT_EQ(Cells(rows[0]), CellsOf({"2", ""}, ""));
  EXPECT_THAT(Cells(rows[1]), Each(std::string()));
  EXPECT_EQ(context_.priceTable.Size(), 1u);
  EXPECT_THAT(context_.failedRegions, Contains(Field(&RegionFailure::status, 500)));
}

// The regions that gave no price answer are named before the ranking of
// every row the query asked for, also of one it got no price for; the next
// query that all regions answer takes the note away.
TEST_F(PriceQueryTest, FailedRegionsAreNamedBeforeTheRankingOfEachRowAsked) {
  const std::vector<int> rows = AddRows(toolkit_, {"A", "B"});
  toolkit_.List().SetSelectedRows(rows);
  Serve("TW", {{"A", "10"}});
  PriceRegionRule error = Body(Answer({{"A", "3"}}));
  error.status = 500;
  server_->AddPriceRegionRule("HK", error);
  server_->AddPriceRegionRule("JP", Body("no XML"));
  PriceRegionRule dropped;
  dropped.dropConnection = true;
  server_->AddPriceRegionRule("UY", dropped);
  ASSERT_TRUE(Run());
  const std::string note = "3 个区域查询失败 (香港: HTTP 500; 日本: 无价格应答; 乌拉圭: 无应答), 其单元格未更新";
  EXPECT_EQ(toolkit_.Text(kPriceLabel), note + "  |  台湾(10) ");
  EXPECT_EQ(toolkit_.ToolTip(kPriceLabel), note);
  EXPECT_THAT(toolkit_.Messages(), IsEmpty()) << "some regions answered: the label says it";

  toolkit_.List().SetSelectedRows(std::vector<int>{rows[1]});
  ShowSelectedGameDetails(toolkit_, context_.shown);
  EXPECT_EQ(toolkit_.Text(kPriceLabel), note + "  |  " + std::string(kNoRanking));

  server_->ClearPriceRules();
  for (const RegionInfo& region : RegionTable()) server_->AddPriceRegionRule(std::string(region.countryCode), Body(Answer({})));
  Serve("TW", {{"B", "7"}});
  ASSERT_TRUE(Run());
  EXPECT_EQ(toolkit_.Text(kPriceLabel), "台湾(7) ");
  EXPECT_EQ(toolkit_.ToolTip(kPriceLabel), "");
}

// A service that closes every connection: nothing answered, the rows stay
// as they were, and a box says so after the label.
TEST_F(PriceQueryTest, NothingAnsweredIsSaidInABox) {
  const std::vector<int> rows = AddRows(toolkit_, {"A"});
  toolkit_.List().SetSelectedRows(rows);
  PriceRegionRule dropped;
  dropped.dropConnection = true;
  for (const RegionInfo& region : RegionTable()) server_->AddPriceRegionRule(std::string(region.countryCode), dropped);
  ASSERT_TRUE(Run());
  EXPECT_THAT(Cells(rows[0]), Each(std::string()));
  ASSERT_EQ(toolkit_.Messages().size(), 1u);
  EXPECT_EQ(toolkit_.Messages()[0].title, "提示");
  EXPECT_EQ(toolkit_.Messages()[0].text,
            "价格查询失败, 没有区域应答:\r\n"
            "无应答: 台湾、香港、韩国、新加坡、日本、俄罗斯、泰国、美元区、\r\n"
            "欧元区、英国、澳洲、波兰、瑞典、挪威、巴西、印度、\r\n"
            "南非、加拿大、菲律宾、马来西亚、阿根廷、土耳其、越南、乌拉圭"
            "\r\n\r\n选中游戏的价格没有更新。");
  EXPECT_THAT(toolkit_.Text(kPriceLabel), ::testing::StartsWith("24 个区域查询失败 ("));
}

TEST_F(PriceQueryTest, HostileAnswerFilesNothingForItsRegion) {
  // HK's answer would give A a price; each way of holding or swelling it
  // leaves HK empty and the other regions as they are.
  struct Case {
    const char* name;
    std::function<void(sim::Fault&)> fault;
    std::function<void(NetworkSettings&)> limit;
  };
  const std::vector<Case> cases = {
      {"cut after 20 bytes of the announced length", [](sim::Fault& f) { f.truncateAfter = 20; }, {}},
      {"cut after 20 bytes, no length announced", [](sim::Fault& f) { f.cutWithoutLength = 20; }, {}},
      {"body beyond MaxResponseBytes", {}, [](NetworkSettings& n) { n.maxResponseBytes = 1024; }},
      {"body beyond MaxPriceAnswerBytes", {}, [](NetworkSettings& n) { n.maxPriceAnswerBytes = 1024; }},
      {"endless chunked body", [](sim::Fault& f) { f.endlessChunked = true; },
       [](NetworkSettings& n) { n.maxResponseBytes = 64 * 1024; }},
      // HK's 2 KB would take 100 s; 3 s leaves TW's answer room on a busy machine.
      {"a byte every 50 ms", [](sim::Fault& f) { f.drip = std::chrono::milliseconds(50); },
       [](NetworkSettings& n) { n.transferDeadlineSeconds = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->ClearFaults();
    Serve("TW", {{"A", "1"}});
    // Padded past 1024 bytes with blanks after the root, which the XML allows.
    server_->AddPriceRegionRule("HK", Body(Answer({{"A", "3"}}) + std::string(2000, ' ')));
    sim::Fault fault;
    if (c.fault) c.fault(fault);
    server_->InjectFault(std::string(kServicePath) + "?country=HK&", fault, sim::FaultMatch::kPrefix);
    state_.network = NetworkSettings{};
    if (c.limit) c.limit(state_.network);
    MemoryToolkit toolkit;
    SetRates(toolkit, "1");
    toolkit.SetChecked(kSourceOnlyButton, true);
    const std::vector<int> rows = AddRows(toolkit, {"A"});
    toolkit.List().SetSelectedRows(rows);
    PriceQueryContext context;
    ASSERT_TRUE(Run(toolkit, context));
    EXPECT_EQ(Cells(rows[0], &toolkit), CellsOf({"1", ""}, ""));
    EXPECT_THAT(toolkit.Messages(), IsEmpty());
  }
}

TEST_F(PriceQueryTest, RateThatReadsAsZeroShowsNoRate) {
  const std::vector<int> rows = AddRows(toolkit_, {"A"});
  toolkit_.List().SetSelectedRows(rows);
  toolkit_.SetText(RegionTable()[0].rateBox, "0");
  toolkit_.SetText(RegionTable()[1].rateBox, "n/a");
  Serve("TW", {{"A", "59.99"}});
  Serve("KR", {{"A", "1490"}});
  ASSERT_TRUE(Run());
  EXPECT_EQ(Cells(rows[0]), CellsOf({"无汇率", "无汇率", "1490"}, "0"));
  toolkit_.SetChecked(kSourceAndRmbButton, true);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Cells(rows[0]), CellsOf({"59.99 (无汇率)", " (无汇率)", "1490 (1490)"}, " (0)"));
}

TEST_F(PriceQueryTest, OfferIdsArePercentEncodedOneByOne) {
  const std::vector<std::string> ids = {"Origin.OFR.50.0000001", "a&country=US", "c#d", "e f", "中文", "x,y"};
  const std::vector<int> rows = AddRows(toolkit_, ids);
  toolkit_.List().SetSelectedRows(rows);
  ASSERT_TRUE(Run());
  const std::vector<RecordedRequest> requests = PriceRequests();
  ASSERT_THAT(requests, SizeIs(kRegionCount));
  std::map<std::string, int> countries;
  for (const RecordedRequest& request : requests) {
    // The service reads back exactly the ids of the rows, and only one country.
    ++countries[CountryOf(request)];
    EXPECT_TRUE(request.target.ends_with(
        "&offerIds=Origin.OFR.50.0000001,a%26country%3DUS,c%23d,e%20f,%E4%B8%AD%E6%96%87,x%2Cy"))
        << request.target;
    EXPECT_EQ(sim::QueryValue(request.query, "offerIds"), "Origin.OFR.50.0000001,a&country=US,c#d,e f,中文,x,y");
  }
  EXPECT_EQ(countries.size(), static_cast<std::size_t>(kRegionCount));
  EXPECT_EQ(countries["US"], 1);
}

TEST_F(PriceQueryTest, ThrottledRegionIsRetriedOnce) {
  const std::vector<int> rows = AddRows(toolkit_, {"A"});
  toolkit_.List().SetSelectedRows(rows);
  toolkit_.SetChecked(kSourceOnlyButton, true);
  Serve("TW", {{"A", "59.99"}});
  Serve("HK", {{"A", "468"}});
  PriceRegionRule throttled = Body("<offerRatingResults><r><offerId>A</offerId></r></offerRatingResults>");
  throttled.status = 429;
  throttled.retryAfter = "0";
  throttled.times = 1;
  server_->AddPriceRegionRule("TW", throttled);
  PriceRegionRule unavailable = throttled;
  unavailable.status = 503;
  unavailable.retryAfter = "1";
  unavailable.times = 2;  // refused again on the retry: the region fails
  server_->AddPriceRegionRule("HK", unavailable);
  ASSERT_TRUE(Run());

  std::map<std::string, int> asked;
  for (const RecordedRequest& request : PriceRequests()) ++asked[CountryOf(request)];
  EXPECT_EQ(asked["TW"], 2);
  EXPECT_EQ(asked["HK"], 2);
  EXPECT_EQ(asked["KR"], 1);
  // The throttled answers' bodies were not filed.
  EXPECT_EQ(Cells(rows[0]), CellsOf({"59.99", ""}, ""));
}

// Filing in region order makes the outcome independent of which answer comes
// first: the first region answers last here, and the result equals a run that
// asks one region after the other.
TEST_F(PriceQueryTest, ParallelRunEqualsOneAtATime) {
  std::vector<std::string> ids;
  for (const auto& offer : server_->Data().offers) {
    if (ids.size() < 300) ids.push_back(offer.offerId);
  }
  server_->ClearPriceRules();  // the generated answers
  // Duplicate entries within one answer, and a slow first region.
  Serve("JP", {{ids[0], "100"}, {ids[1], std::nullopt}, {ids[0], "200"}});
  PriceRegionRule slow;
  slow.delay = std::chrono::milliseconds(300);
  server_->AddPriceRegionRule("TW", slow);

  auto runWith = [&](int parallel, MemoryToolkit& toolkit, PriceQueryContext& context) {
    state_.network.maxParallelRequests = parallel;
    SetRates(toolkit, "0.5");
    toolkit.SetChecked(kSourceAndRmbButton, true);
    toolkit.List().SetSelectedRows(AddRows(toolkit, ids));
    server_->ClearRequests();
    ASSERT_TRUE(Run(toolkit, context));
    EXPECT_THAT(PriceRequests(), SizeIs(kRegionCount));
  };
  MemoryToolkit serialToolkit;
  PriceQueryContext serial;
  runWith(1, serialToolkit, serial);
  MemoryToolkit parallelToolkit;
  PriceQueryContext parallel;
  runWith(6, parallelToolkit, parallel);

  ASSERT_EQ(serial.priceTable.Size(), parallel.priceTable.Size());
  ASSERT_GT(serial.priceTable.Size(), 200u);
  for (std::size_t i = 0; i < serial.priceTable.Size(); ++i) {
    EXPECT_EQ(serial.priceTable.Records()[i].offerId, parallel.priceTable.Records()[i].offerId);
    EXPECT_EQ(serial.priceTable.Records()[i].prices, parallel.priceTable.Records()[i].prices);
  }
  EXPECT_EQ(parallel.priceTable.Find(ids[0])->prices[4], "200");
  EXPECT_EQ(parallel.priceTable.Find(ids[1])->prices[4], "0");
  for (int row = 0; row < 300; ++row) EXPECT_EQ(Cells(row, &serialToolkit), Cells(row, &parallelToolkit)) << row;
  EXPECT_EQ(parallel.queryRegion.countryCode, "UY");
  // The label waits for the lowest region not yet answered: TW, then on in order.
  const std::vector<std::string> labels = parallelToolkit.TextHistory(kPriceLabel);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), QueryingText("TW"));
  std::vector<std::string> inOrder;
  for (const RegionInfo& region : RegionTable()) inOrder.push_back(QueryingText(region.countryCode));
  // Then the current game's ranking.
  const int current = parallelToolkit.List().CurrentRow();
  inOrder.push_back(current < 0 ? std::string(kNoRanking)
                                : PriceRanking(parallel.shown.Find(parallelToolkit.List().CellText(current, kColumnOfferId))));
  EXPECT_EQ(labels, inOrder);
}

}  // namespace
}  // namespace qlm
