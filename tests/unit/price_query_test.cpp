// The price query's pieces that need no network: the cell texts, the price
// table, the request's address, the reading of an answer and the checks made
// before a run.
#include "prices/price_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prices/price_cells.h"
#include "prices/price_query_window.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct CnyCase {
  const char* price;
  float rate;
  const char* expected;
};

TEST(CnyText, RoundsTheQuotientAsShown) {
  const CnyCase cases[] = {
      {"59.99", 4.43f, "13.54"},
      {"1", 8.0f, "0.13"},
      // Single precision puts these a hair below their texts.
      {"0.285", 1.0f, "0.28"},
      {"1.005", 1.0f, "1"},
      {"0.125", 1.0f, "0.13"},
      {"-0.125", 1.0f, "-0.13"},
      {"1490", 4.43f, "336.34"},
      {"20000000", 3.0f, "6666666.67"},
      {"５９．９９", 4.43f, "13.54"},  // full-width forms
      {" 59.99 USD", 4.43f, "13.54"},
      {"", 4.43f, "0"},
      {"free", 4.43f, "0"},
      {"0", 4.43f, "0"},
      // A rate that reads as 0 makes no quotient, whatever the price.
      {"59.99", 0.0f, "无汇率"},
      {"", 0.0f, "无汇率"},
      {"0", 0.0f, "无汇率"},
  };
  for (const CnyCase& c : cases) EXPECT_EQ(CnyText(c.price, c.rate), c.expected) << c.price << " / " << c.rate;
}

// The cell of `priceText` converted with a rate that reads as `rate`.
std::string Cell(DisplayMode mode, std::string_view priceText, float rate) {
  return PriceCellText(mode, ConvertPrice(priceText, Rate{"", rate, ""}));
}

TEST(CnyText, CellTextsOfTheThreeModes) {
  EXPECT_EQ(Cell(DisplayMode::SourceAndRmb, "59.99", 4.43f), "59.99 (13.54)");
  EXPECT_EQ(Cell(DisplayMode::SourceOnly, "59.99", 4.43f), "59.99");
  EXPECT_EQ(Cell(DisplayMode::RmbOnly, "59.99", 4.43f), "13.54");
  // A region without the offer.
  EXPECT_EQ(Cell(DisplayMode::SourceAndRmb, "", 4.43f), " (0)");
  EXPECT_EQ(Cell(DisplayMode::SourceOnly, "", 4.43f), "");
  EXPECT_EQ(Cell(DisplayMode::RmbOnly, "", 4.43f), "0");
  // An entry without a price.
  EXPECT_EQ(Cell(DisplayMode::SourceAndRmb, "0", 4.43f), "0 (0)");
  // No rate.
  EXPECT_EQ(Cell(DisplayMode::SourceAndRmb, "59.99", 0.0f), "59.99 (无汇率)");
  EXPECT_EQ(Cell(DisplayMode::RmbOnly, "", 0.0f), "无汇率");
  EXPECT_EQ(Cell(DisplayMode::SourceOnly, "59.99", 0.0f), "59.99");
}

TEST(CnyText, DisplayModeIsTheFirstButtonOnInFixedOrder) {
  MemoryToolkit toolkit;
  DisplayMode mode = DisplayMode::SourceOnly;
  ASSERT_TRUE(ReadDisplayMode(toolkit, mode));  // the layout starts with "rmbonly"
  EXPECT_EQ(mode, DisplayMode::RmbOnly);
  toolkit.SetChecked(kSourceOnlyButton, true);
  ASSERT_TRUE(ReadDisplayMode(toolkit, mode));
  EXPECT_EQ(mode, DisplayMode::SourceOnly);
  toolkit.SetChecked(kSourceAndRmbButton, true);
  ASSERT_TRUE(ReadDisplayMode(toolkit, mode));
  EXPECT_EQ(mode, DisplayMode::SourceAndRmb);
  toolkit.SetChecked(kSourceAndRmbButton, false);
  EXPECT_FALSE(ReadDisplayMode(toolkit, mode));
}

TEST(PriceTable, OneRecordPerOfferInOrderOfFirstSight) {
  PriceTable table;
  EXPECT_EQ(table.Find("A"), nullptr);
  table.File("A", 1, "59.99");
  table.File("B", 2, "0");
  table.File("A", 24, "1490");
  table.File("a", 1, "1");  // keys are case-sensitive
  table.File("A", 1, "49.99");
  table.File("C", 0, "1");   // no region: nothing filed
  table.File("C", 25, "1");
  ASSERT_EQ(table.Size(), 3u);
  EXPECT_EQ(table.Records()[0].offerId, "A");
  EXPECT_EQ(table.Records()[1].offerId, "B");
  EXPECT_EQ(table.Records()[2].offerId, "a");
  const PriceRecord* a = table.Find("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->prices[0], "49.99");
  EXPECT_EQ(a->prices[23], "1490");
  EXPECT_EQ(a->prices[1], "");
  EXPECT_EQ(table.Find("B")->prices[1], "0");
  EXPECT_EQ(table.Find("C"), nullptr);
}

TEST(PriceRequest, AddressKeysInOrderAndIdsEncodedOneByOne) {
  EXPECT_EQ(PriceRequestAddress("https://api1.origin.com/", RegionTable()[8], "Origin.OFR.50.0000001,DR:230773600"),
            "https://api1.origin.com/supercarp/rating/offers/anonymous?country=EU&ifSubscriber=false&locale=zh_TW"
            "&pid=&currency=EUR&offerIds=Origin.OFR.50.0000001,DR:230773600");
  EXPECT_EQ(PriceRequestAddress("http://127.0.0.1:8080", RegionTable()[0], ""),
            "http://127.0.0.1:8080/supercarp/rating/offers/anonymous?country=TW&ifSubscriber=false&locale=zh_TW"
            "&pid=&currency=TWD&offerIds=");

  EXPECT_EQ(OfferListText({}), "");
  EXPECT_EQ(OfferListText({"Origin.OFR.50.0000001"}), "Origin.OFR.50.0000001");
  EXPECT_EQ(OfferListText({"a-b_c.d:E9", "x&country=US", "a#b", "a b", "a,b", "%", "中", "~+/"}),
            "a-b_c.d:E9,x%26country%3DUS,a%23b,a%20b,a%2Cb,%25,%E4%B8%AD,%7E%2B%2F");
  EXPECT_EQ(OfferListText({"", "A", ""}), ",A,");
}

TEST(PriceRequest, LabelWhileARegionIsAwaited) { EXPECT_EQ(QueryingText("TW"), "正在查询 TW 区域的价格"); }

TEST(PriceRequest, RetryWaitFollowsRetryAfterUpToFiveSeconds) {
  using std::chrono::milliseconds;
  EXPECT_EQ(RetryWait("0"), milliseconds(0));
  EXPECT_EQ(RetryWait(" 2 "), milliseconds(2000));
  EXPECT_EQ(RetryWait("5"), milliseconds(5000));
  EXPECT_EQ(RetryWait("3600"), milliseconds(5000));
  EXPECT_EQ(RetryWait("99999999999999999999999"), milliseconds(5000));
  EXPECT_EQ(RetryWait(""), kDefaultRetryWait);
  EXPECT_EQ(RetryWait("-1"), kDefaultRetryWait);
  EXPECT_EQ(RetryWait("1.5"), kDefaultRetryWait);
  EXPECT_EQ(RetryWait("Wed, 21 Oct 2026 07:28:00 GMT"), kDefaultRetryWait);
}

TEST(PriceAnswer, EntriesInDocumentOrder) {
  XmlDocument document;
  std::vector<PriceEntry> entries;
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<offerRatingResults>"
      "<offerRatingResult><offerId>A</offerId><rating><finalTotalAmount>59.99</finalTotalAmount></rating></offerRatingResult>"
      "<x><offerId>B</offerId><rating><currency>USD</currency></rating></x>"  // no price; the name is not looked at
      "<offerRatingResult><offerId>C</offerId></offerRatingResult>"
      "<offerRatingResult><rating><finalTotalAmount>1</finalTotalAmount></rating></offerRatingResult>"  // no id
      "<offerRatingResult><offerId>A</offerId><rating><finalTotalAmount> 49.99 </finalTotalAmount></rating></offerRatingResult>"
      "</offerRatingResults>";
  ASSERT_TRUE(ReadPriceAnswer(document, body, entries));
  std::vector<std::pair<std::string, std::string>> read;
  for (const PriceEntry& entry : entries) read.emplace_back(entry.offerId, entry.priceText);
  EXPECT_THAT(read, ElementsAre(std::pair<std::string, std::string>{"A", "59.99"}, std::pair<std::string, std::string>{"B", "0"},
                                std::pair<std::string, std::string>{"C", "0"},
                                std::pair<std::string, std::string>{"A", " 49.99 "}));
}

TEST(PriceAnswer, NoEntriesFromWhatIsNoAnswer) {
  XmlDocument document;
  std::vector<PriceEntry> entries{{"stale", "1"}};
  EXPECT_FALSE(ReadPriceAnswer(document, "", entries));
  EXPECT_THAT(entries, IsEmpty());
  EXPECT_FALSE(ReadPriceAnswer(document, "not xml at all", entries));
  EXPECT_FALSE(ReadPriceAnswer(document, std::string("\0<offerRatingResults/>", 22), entries));
  // Parses, but the root is another.
  EXPECT_TRUE(ReadPriceAnswer(document, "<error><offerId>A</offerId></error>", entries));
  EXPECT_THAT(entries, IsEmpty());
  EXPECT_TRUE(ReadPriceAnswer(document, "<offerRatingResults/>", entries));
  EXPECT_THAT(entries, IsEmpty());
  // Bytes after a zero byte are not read.
  const std::string cut("<offerRatingResults><r><offerId>A</offerId></r></offerRatingResults>\0<junk", 73);
  EXPECT_TRUE(ReadPriceAnswer(document, cut, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].offerId, "A");
}

// The refusals happen before any thread or request exists.
class StartPriceQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const RegionInfo& region : RegionTable()) toolkit_.SetText(region.rateBox, "1");
    state_.endpoints.storeApi = "http://127.0.0.1:1";
  }
  void AddSelectedRows(int count) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) rows.push_back(toolkit_.List().AppendRow("ID." + std::to_string(i)));
    toolkit_.List().SetSelectedRows(rows);
  }

  AppState state_;
  PriceQueryContext context_;
  MemoryToolkit toolkit_;
};

TEST_F(StartPriceQueryTest, EmptyRateBoxIsRefusedFirst) {
  AddSelectedRows(301);
  toolkit_.SetText(RegionTable()[23].rateBox, "");
  WorkerThread run = StartPriceQuery(state_, context_, toolkit_);
  EXPECT_FALSE(run.joinable());
  EXPECT_THAT(toolkit_.Messages(), ElementsAre(ShownMessage{"提示", "请先更新/手动输入汇率! "}));
  EXPECT_TRUE(toolkit_.List().IsEnabled());
}

TEST_F(StartPriceQueryTest, MoreThan300RowsAreRefused) {
  AddSelectedRows(301);
  WorkerThread run = StartPriceQuery(state_, context_, toolkit_);
  EXPECT_FALSE(run.joinable());
  EXPECT_THAT(toolkit_.Messages(), ElementsAre(ShownMessage{"提示", "一次性选中游戏数量请不要大于300!"}));
  EXPECT_TRUE(toolkit_.List().IsEnabled());
  EXPECT_EQ(context_.queryRegion.countryCode, "");
}

TEST_F(StartPriceQueryTest, RateOfZeroIsNoEmptyBox) {
  // Only empty boxes stop a run; "0" is what a failed fetch leaves.
  toolkit_.SetText(RegionTable()[0].rateBox, "0");
  WorkerThread run = StartPriceQuery(state_, context_, toolkit_);
  ASSERT_TRUE(run.joinable());
  run.join();
  EXPECT_THAT(toolkit_.Messages(), IsEmpty());
  EXPECT_TRUE(toolkit_.List().IsEnabled());
  EXPECT_EQ(toolkit_.FocusedControl(), kGameListName);
  EXPECT_EQ(context_.queryRegion.countryCode, "UY");
  EXPECT_EQ(context_.queryRegion.currencyCode, "UYU");
}

TEST(RunPriceQuery, MoreThan300OffersAreRefusedBeforeAnyRequest) {
  PriceQueryRequest request;
  request.offerIds.assign(301, "ID");
  request.endpoints.storeApi = "http://127.0.0.1:1";
  PriceTable table;
  QueryRegion region;
  int progressCalls = 0;
  const auto answered = RunPriceQuery(request, table, region, [&](int) { ++progressCalls; });
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error(), PriceQueryRefusal::TooManyOffers);
  EXPECT_EQ(RefusalText(answered.error()), kTooManyRowsText);
  EXPECT_EQ(progressCalls, 0);
  EXPECT_EQ(region.countryCode, "");
}

TEST(CheckPriceQuery, AMissingRateComesBeforeTooManyOffers) {
  std::array<std::string, kRegionCount> texts;
  texts.fill("1");
  EXPECT_EQ(CheckPriceQuery(RateSet::FromTexts(texts), 300), std::nullopt);
  EXPECT_EQ(CheckPriceQuery(RateSet::FromTexts(texts), 301), PriceQueryRefusal::TooManyOffers);
  texts[5] = "";
  EXPECT_EQ(CheckPriceQuery(RateSet::FromTexts(texts), 301), PriceQueryRefusal::MissingRate);
}

}  // namespace
}  // namespace qlm
