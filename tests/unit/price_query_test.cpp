// The price query's pieces that need no network: the cell texts, the price
// table, the request's address, the reading of an answer and the checks made
// before a run.
#include "prices/price_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "prices/price_cells.h"
#include "prices/price_query_window.h"
#include "prices/price_answer.h"
#include "prices/price_query_failures.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One row of the table below: a price text, a rate, and the cell text CnyText is expected to give
// for them.
struct CnyCase {
  const char* price;
  float rate;
  const char* expected;
};

TEST(CnyText, RoundsTheQuotientAsShown) {
  // Worked example for the first row: 59.99 / 4.43 is 13.5417…, which becomes "13.54". Trailing
  // zeros are dropped, so 1.005 comes out as "1". Full-width digits, leading blanks and a trailing
  // currency word are all read. A price with no number reads as 0. A negative or oversized price
  // gives "". A zero, negative, infinite or NaN rate gives "无汇率".
  const CnyCase cases[] = {
      {"59.99", 4.43f, "13.54"},
      {"1", 8.0f, "0.13"},
      // Single precision puts these a hair below their texts.
      {"0.285", 1.0f, "0.28"},
      {"1.005", 1.0f, "1"},
      {"0.125", 1.0f, "0.13"},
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
      // A price that is none gives no yuan; a rate that is none no quotient.
      {"1e400", 4.43f, ""},
      {"1e39", 4.43f, ""},  // beyond single precision
      {"-0.125", 1.0f, ""},
      {"-59.99", 4.43f, ""},
      {"－５", 4.43f, ""},
      {"59.99", -4.43f, "无汇率"},
      {"59.99", std::numeric_limits<float>::infinity(), "无汇率"},
      {"59.99", std::numeric_limits<float>::quiet_NaN(), "无汇率"},
      {"-0", 4.43f, "0"},  // a zero with a sign is still nothing to pay
  };
  // The streamed price and rate name the failing row, since every row shares one EXPECT.
  for (const CnyCase& c : cases) EXPECT_EQ(CnyText(c.price, c.rate), c.expected) << c.price << " / " << c.rate;
}

// The cell of `priceText` converted with a rate that reads as `rate`.
std::string Cell(DisplayMode mode, std::string_view priceText, float rate) {
  // Only the numeric part of the Rate is varied; its two text fields stay empty in every call.
  return PriceCellText(mode, ConvertPrice(priceText, Rate{"", rate, ""}));
}

TEST(CnyText, CellTextsOfTheThreeModes) {
  // The three modes give "source (yuan)", the source alone, and the yuan alone, all for the same
  // 59.99 at 4.43.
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
#include "prices/price_cells.h"
#include "prices/price_query_window.h"
  // No yuan for the price: every mode shows the text as received.
  for (const DisplayMode mode : {DisplayMode::RmbOnly, DisplayMode::SourceOnly, DisplayMode::SourceAndRmb}) {
    // ConvertPrice gives no yuan for an out-of-range or negative price, so every mode falls back
    // to the received text rather than an empty cell.
    EXPECT_EQ(Cell(mode, "1e400", 4.43f), "1e400");
    EXPECT_EQ(Cell(mode, "-5", 4.43f), "-5");
  }
}

// The test relies on checking one button leaving the others off. After SourceAndRmb is unchecked
// no button is on, and ReadDisplayMode reports false.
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

// Regions are numbered 1 to 24 and land in prices[region - 1]. Region 0 and region 25 file
// nothing, which is why "C" never gets a record.
TEST(PriceTable, OneRecordPerOfferInOrderOfFirstSight) {
  PriceTable table;
  EXPECT_EQ(table.Find("A"), nullptr);
  table.File("A", 1, "59.99");
  table.File("B", 2, "0");
  table.File("A", 24, "1490");
  table.File("a", 1, "1");  // keys are case-sensitive
  // A second filing for the same offer and region replaces the first: prices[0] ends up as 49.99,
  // not 59.99. The record keeps its first-seen position.
  table.File("A", 1, "49.99");
  table.File("C", 0, "1");   // no region: nothing filed
  table.File("C", 25, "1");
  // Three records are expected: "A", "B" and "a". "C" was refused both times and never created.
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
  // Region 8 supplies EU/EUR. The base's trailing slash is not doubled. The offer text passes
  // through unchanged because it is already one joined list.
  EXPECT_EQ(PriceRequestAddress("https://api1.origin.com/", RegionTable()[8], "Origin.OFR.50.0000001,DR:230773600"),
            "https://api1.origin.com/supercarp/rating/offers/anonymous?country=EU&ifSubscriber=false&locale=zh_TW"
            "&pid=&currency=EUR&offerIds=Origin.OFR.50.0000001,DR:230773600");
  // A base without a trailing slash gets exactly one slash before the path. An empty offer list
  // still leaves "offerIds=" in the address.
  EXPECT_EQ(PriceRequestAddress("http://127.0.0.1:8080", RegionTable()[0], ""),
            "http://127.0.0.1:8080/supercarp/rating/offers/anonymous?country=TW&ifSubscriber=false&locale=zh_TW"
            "&pid=&currency=TWD&offerIds=");

  EXPECT_EQ(OfferListText({}), "");
  EXPECT_EQ(OfferListText({"Origin.OFR.50.0000001"}), "Origin.OFR.50.0000001");
  // Each id is percent-encoded on its own, keeping only letters, digits and "-_.:". A comma inside
  // an id becomes %2C, so it cannot split the list. UTF-8 bytes are encoded one by one, so 中
  // becomes %E4%B8%AD.
  EXPECT_EQ(OfferListText({"a-b_c.d:E9", "x&country=US", "a#b", "a b", "a,b", "%", "中", "~+/"}),
            "a-b_c.d:E9,x%26country%3DUS,a%23b,a%20b,a%2Cb,%25,%E4%B8%AD,%7E%2B%2F");
  // Empty ids keep their places, so three ids always give two commas.
  EXPECT_EQ(OfferListText({"", "A", ""}), ",A,");
}

TEST(PriceRequest, LabelWhileARegionIsAwaited) { EXPECT_EQ(QueryingText("TW"), "正在查询 TW 区域的价格"); }

// The header is read as whole seconds, trimmed of blanks, and capped at 5000 ms; an overflowing
// number also caps. Anything else falls back to kDefaultRetryWait: empty, negative, fractional, or
// an HTTP date.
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

// Every child of the root is read in document order, whatever its element name. An entry without
// an id is skipped. An entry without a price gets "0". Repeated ids are kept, and the price text
// is not trimmed.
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
  // The stale entry shows that the output vector is cleared even when reading fails.
  std::vector<PriceEntry> entries{{"stale", "1"}};
  EXPECT_FALSE(ReadPriceAnswer(document, "", entries));
  EXPECT_THAT(entries, IsEmpty());
  EXPECT_FALSE(ReadPriceAnswer(document, "not xml at all", entries));
  // The length 22 counts the leading zero byte, so nothing after it is parsed and the body fails
  // like an empty one.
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

// Only ids in `asked` survive, compared byte for byte, and repeats are kept. Within an entry, only
// the first offerId and the first rating are looked at, and within that rating only a
// finalTotalAmount directly under it. That is why "B C" gets "0" (its first rating is empty) and
// the last entry files as A with "4".
TEST(PriceAnswer, TheRunKeepsOnlyTheOffersAskedInTheSameOrder) {
  const std::vector<std::string> ids = {"A", "C", "B C"};
  const AskedOffers asked(ids);
  struct Case {
    const char* name;
    std::string body;
    bool loaded;
    bool isAnswer;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const Case cases[] = {
      {"asked and not, repeated, without a price",
       "<?xml version=\"1.0\"?>\r\n<offerRatingResults>"
       "<r><offerId>A</offerId><rating><finalTotalAmount>59.99</finalTotalAmount></rating></r>"
       "<r><offerId>X</offerId><rating><finalTotalAmount>1</finalTotalAmount></rating></r>"
       "<r><offerId>C</offerId></r>"
       "<r><offerId>a</offerId></r>"  // ids are compared byte for byte
       "<r><offerId>B C</offerId><rating/><rating><finalTotalAmount>2</finalTotalAmount></rating></r>"
       "<r><offerId>A</offerId><offerId>C</offerId><rating><x><finalTotalAmount>3</finalTotalAmount></x>"
       "<finalTotalAmount>4</finalTotalAmount><finalTotalAmount>5</finalTotalAmount></rating></r>"
       "</offerRatingResults>",
       true, true, {{"A", "59.99"}, {"C", "0"}, {"B C", "0"}, {"A", "4"}}},
      {"another root", "<error><r><offerId>A</offerId></r></error>", true, false, {}},
      {"no XML", "garbage", false, false, {}},
      {"cut at a zero byte", std::string("<offerRatingResults><r><offerId>A</offerId></r>") + '\0' + "<r><offerId>C", true,
       true, {{"A", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PriceEntry> entries = {{"stale", "1"}};
    // `loaded` says the bytes parsed as XML; `isAnswer` says the root is offerRatingResults. The
    // "another root" case shows the first can hold without the second.
    const PriceAnswerRead read = ReadAskedPriceAnswer(c.body, asked, entries);
    EXPECT_EQ(read.loaded, c.loaded);
    EXPECT_EQ(read.isAnswer, c.isAnswer);
    std::vector<std::pair<std::string, std::string>> got;
    for (const PriceEntry& entry : entries) got.emplace_back(entry.offerId, entry.priceText);
    EXPECT_EQ(got, c.entries);
  }
}

// An entry counts once it and its price and id are ended: a body cut
// anywhere inside an entry, with a length that matches, files nothing of it.
TEST(PriceAnswer, AnEntryCutShortIsNotFiled) {
  const std::vector<std::string> ids = {"A", "B"};
  const AskedOffers asked(ids);
  const std::string head = "<?xml version=\"1.0\"?>\r\n<offerRatingResults>";
  const std::string whole =
      "<offerRatingResult><offerId>A</offerId><rating><finalTotalAmount>1299.00</finalTotalAmount></rating>"
      "</offerRatingResult>";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // Builds the head plus `whole` up to and including the first occurrence of `part`. For example,
  // cutAfter("</offerId>") ends just after the id's end tag.
  const auto cutAfter = [&](std::string_view part) { return head + whole.substr(0, whole.find(part) + part.size()); };
  // An entry is filed only once its own end tag is reached. A missing root end tag does not
  // matter. A self-closing price files "" where an absent price files "0".
  const Case cases[] = {
      {"whole", head + whole + "</offerRatingResults>", {{"A", "1299.00"}}},
      {"the answer's end tag missing", head + whole, {{"A", "1299.00"}}},
      {"inside the price", cutAfter("<finalTotalAmount>12"), {}},
      {"inside the price's end tag", cutAfter("</finalTot"), {}},
      {"after the price", cutAfter("</finalTotalAmount>"), {}},
      {"after the rating", cutAfter("</rating>"), {}},
      {"inside the entry's end tag", cutAfter("</offerRatingResult"), {}},
      {"inside the id", cutAfter("<offerId>A"), {}},
      {"inside the id's start tag", cutAfter("<offer"), {}},
      {"after the id", cutAfter("</offerId>"), {}},
      {"a whole entry, then one cut in its price",
       head + whole + "<offerRatingResult><offerId>B</offerId><rating><finalTotalAmount>4", {{"A", "1299.00"}}},
      {"an entry without a price", head + "<r><offerId>B</offerId></r>", {{"B", "0"}}},
      {"self-closing price", head + "<r><offerId>B</offerId><rating><finalTotalAmount/></rating></r>", {{"B", ""}}},
      {"cut in a self-closing price", head + "<r><offerId>B</offerId><rating><finalTotalAmount/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PriceEntry> entries = {{"stale", "1"}};
    const PriceAnswerRead read = ReadAskedPriceAnswer(c.body, asked, entries);
    EXPECT_TRUE(read.loaded);
    EXPECT_TRUE(read.isAnswer);
    std::vector<std::pair<std::string, std::string>> got;
    for (const PriceEntry& entry : entries) got.emplace_back(entry.offerId, entry.priceText);
    EXPECT_EQ(got, c.entries);
  }
  // The document itself stays lenient: `qlm xml` reads what is there.
  XmlDocument document;
  // The very body that files nothing above still loads here and yields the partial text "12". This
  // shows that the strictness belongs to the answer reader, not to XmlDocument.
  ASSERT_TRUE(document.LoadBytes(cutAfter("<finalTotalAmount>12")));
  std::string text;
  EXPECT_TRUE(document.NodeText("offerRatingResults/@1/rating/finalTotalAmount", text));
  EXPECT_EQ(text, "12");
}

// The largest resident set since the last reset, in bytes; 0 where the
// kernel cannot say.
std::size_t PeakResidentBytes() {
  // VmHWM in this Linux file is the process's peak resident set, given in kB.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // substr(6) skips "VmHWM:". stoul skips the blanks and stops at " kB", and the product turns
    // kB into bytes.
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(PriceAnswer, ReadingCostsAtMostSixteenBytesPerByte) {
  // The most elements a body can hold: one per 4 bytes, each a root's child
  // naming no offer, just under the price answers' limit.
  std::string body = "<offerRatingResults>";
  while (body.size() < (std::size_t{8} << 20) - 64) body += "<r/>";
  // The body stays just under 8 MiB, and each "<r/>" is an answer entry with no id, so nothing is
  // filed.
  body += "</offerRatingResults>";
  const std::vector<std::string> ids = {"A"};
  const AskedOffers asked(ids);
  std::vector<PriceEntry> entries;
  // The peak starts again at the resident set of now.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "the peak cannot be reset here";
  const std::size_t before = PeakResidentBytes();
  const PriceAnswerRead read = ReadAskedPriceAnswer(body, asked, entries);
  const std::size_t peak = PeakResidentBytes();
  EXPECT_TRUE(read.isAnswer);
  EXPECT_TRUE(entries.empty());
  std::printf("reading %zu bytes: %zu bytes at the peak, %.2f per byte\n", body.size(), peak - before,
              static_cast<double>(peak - before) / static_cast<double>(body.size()));
  // The rise in peak during the read may be at most 16 times the body's length.
  EXPECT_LE(peak - before, 16 * body.size());
}

// The refusals happen before any thread or request exists.
class StartPriceQueryTest : public ::testing::Test {
 protected:
  // Every rate box gets "1" so that the rate check passes. The store address points at port 1,
  // where the later test expects no store to answer.
  void SetUp() override {
    for (const RegionInfo& region : RegionTable()) toolkit_.SetText(region.rateBox, "1");
    state_.endpoints.storeApi = "http://127.0.0.1:1";
  }
  void AddSelectedRows(int count) {
    std::vector<int> rows;
    // Each row gets a distinct id, "ID.0", "ID.1", and so on; all the appended rows are then
    // selected together.
    for (int i = 0; i < count; ++i) rows.push_back(toolkit_.List().AppendRow("ID." + std::to_string(i)));
    toolkit_.List().SetSelectedRows(rows);
  }

  AppState state_;
  PriceQueryContext context_;
  MemoryToolkit toolkit_;
};

// Both refusals apply here: 301 rows and an empty box for region 23. Only the rate message
// appears, so the rate check runs first. No thread starts, and the list stays enabled.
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
  // The query region in the context is untouched when the run is refused.
  EXPECT_EQ(context_.queryRegion.countryCode, "");
}

// No rows are selected, yet the run still starts and reaches the store.
TEST_F(StartPriceQueryTest, RateOfZeroIsNoEmptyBox) {
  // Only empty boxes stop a run; "0" is what a failed fetch leaves.
  toolkit_.SetText(RegionTable()[0].rateBox, "0");
  WorkerThread run = StartPriceQuery(state_, context_, toolkit_);
  ASSERT_TRUE(run.joinable());
  run.join();
  // The run went ahead: no store answers here, and only that is said.
  ASSERT_EQ(toolkit_.Messages().size(), 1u);
  EXPECT_THAT(toolkit_.Messages()[0].text, ::testing::StartsWith(std::string(kNothingAnsweredPrefix)));
  EXPECT_TRUE(toolkit_.List().IsEnabled());
  // After the run, the list is enabled again and focus is back on the game list. The context is
  // left holding UY/UYU.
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
  // The progress callback counts calls, so the test can show the refusal happens before any region
  // is reported.
  const auto answered = RunPriceQuery(request, table, region, [&](int) { ++progressCalls; });
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error(), PriceQueryRefusal::TooManyOffers);
  // The refusal maps to the same text the window shows for too many rows.
  EXPECT_EQ(RefusalText(answered.error()), kTooManyRowsText);
  EXPECT_EQ(progressCalls, 0);
  EXPECT_EQ(region.countryCode, "");
}

TEST(CheckPriceQuery, AMissingRateComesBeforeTooManyOffers) {
  std::array<std::string, kRegionCount> texts;
  texts.fill("1");
  // 300 offers is the largest count accepted, and 301 is refused. Once text 5 is emptied, the
  // missing rate is reported instead of the offer count.
  EXPECT_EQ(CheckPriceQuery(RateSet::FromTexts(texts), 300), std::nullopt);
  EXPECT_EQ(CheckPriceQuery(RateSet::FromTexts(texts), 301), PriceQueryRefusal::TooManyOffers);
  texts[5] = "";
  EXPECT_EQ(CheckPriceQuery(RateSet::FromTexts(texts), 301), PriceQueryRefusal::MissingRate);
}

}  // namespace
}  // namespace qlm
