// The start-up's catalogue path against the store simulator: the on-sale
// feed, the catalogue download with its local copy, the rates, and the game
// list as a person would see it in the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "state/endpoint_settings.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"
#include "catalogue/catalogue_download.h"
#include "catalogue/game_list_fill.h"
#include "catalogue/on_sale_feed.h"
#include "catalogue_generator.h"
#include "rates/rate_panel.h"
#include "store_pages.h"
#include "store_server.h"
#include "store_server_test.h"
#include "support/gzip_codec.h"
#include "test_certificate.h"
#include "store_wire.h"
#include "forwarding_toolkit.h"
#include "test_support.h"

namespace qlm {
namespace {

using sim::Fault;
using sim::FaultMatch;
using sim::HttpHeader;
using sim::StoreServer;
using sim::StoreServerOptions;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using test::CataloguePath;
using test::kStoreUserAgent;
// Target of the store's on-sale search, up to the value of its start parameter. PageTarget
// completes it with a start and rows=30. Faults injected with FaultMatch::kPrefix on this string
// match every page, whatever its start.
constexpr const char* kOnSalePrefix = "/xsearch/store/zh_tw/usa/products?searchTerm=&filterQuery=price%3Aon-sale&start=";

// The names of the files in a folder, sorted.
std::vector<std::string> ListFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration order is unspecified, so the names are sorted to let ElementsAre compare
  // them in a fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// The exact target the feed asks for one page. For example, start 30 gives "...start=30&rows=30".
// Faults are keyed on this target, so it must match the feed's request byte for byte.
std::string PageTarget(int start) { return kOnSalePrefix + std::to_string(start) + "&rows=30"; }

// A fault whose reply body is the given text in place of what the simulator would send.
Fault Replace(std::string body) {
  Fault fault;
  fault.replaceBody = std::move(body);
  return fault;
}

// A fault that answers with the given HTTP status.
Fault Status(int status) {
  Fault fault;
  fault.status = status;
  return fault;
}

// An on-sale page: `count` games named by their number from `first`.
std::string OnSalePage(int numFound, int numVisible, int first, int count) {
  // Each game is a {"path":"/sale/game-N"} object, numbered from `first`. For example,
  // OnSalePage(75, 15, 60, 15) lists game-60 through game-74 under numFound 75.
  std::string games;
  for (int k = 0; k < count; ++k) {
    if (k > 0) games += ",";
    games += R"({"path":"/sale/game-)" + std::to_string(first + k) + R"("})";
  }
  return R"({"games":{"numFound":)" + std::to_string(numFound) + R"(,"numVisible":)" + std::to_string(numVisible) +
         R"(,"game":[)" + games + "]}}";
}

// What a service with `total` games on sale answers, page by page, as faults.
void ServeOnSaleGames(StoreServer& server, int total) {
  // The loop runs while start <= total, so one page past the last game is served. For 60 games
  // that is starts 0, 30 and 60 with 30, 30 and 0 games. For 75 it is 30, 30 and 15. For 0 it is a
  // single empty page at start 0.
  for (int start = 0; start <= total; start += 30) {
    // The clamp keeps count at 0 on the extra page instead of going negative.
    const int count = std::max(0, std::min(30, total - start));
    server.InjectFault(PageTarget(start), Replace(OnSalePage(total, count, start, count)));
  }
}

// The feed's paths as it returns them: each path followed by CRLF, including the last. For
// example, Lines(0, 2) is "/sale/game-0\r\n/sale/game-1\r\n".
std::string Lines(int first, int count) {
  std::string lines;
  for (int k = 0; k < count; ++k) lines += "/sale/game-" + std::to_string(first + k) + "\r\n";
  return lines;
}

// One offer of a hand-made catalogue.
struct OfferSpec {
  std::string id;
  std::string purchasable = "Y";
  std::string itemName = "ITEM";
  std::string subType = "Normal Game";
  std::string type = "Base Game";
  std::string name = "Name";
  std::string path = "/a/b/c";
  std::string discount = "N";
  std::string giftable = "N";
};

std::string CatalogueOf(const std::vector<OfferSpec>& offers) {
  std::string json = R"({"offers":[)";
  for (std::size_t i = 0; i < offers.size(); ++i) {
    const OfferSpec& o = offers[i];
    if (i > 0) json += ",";
    json += R"({"offerId":")" + o.id + R"(","offerType":")" + o.type + R"(","itemName":")" + o.itemName +
            R"(","gameDistributionSubType":")" + o.subType + R"(","offerPath":")" + o.path +
            R"(","i18n":{"displayName":")" + o.name + R"("},"countries":{"isPurchasable":")" + o.purchasable +
            R"(","hasSubscriberDiscount":")" + o.discount + R"(","giftable":")" + o.giftable +
            R"("},"platforms":[{"platform":"PCWIN","releaseDate":"2019-11-15T07:00:00Z"}],)" +
            R"("softwareLocales":["en_US","zh_TW"]})";
  }
  return json + "]}";
}

// The toolkit calls the catalogue path makes on the main window, in order,
// on top of the in-memory window.
class LoggingToolkit final : public test::ForwardingToolkit {
 public:
  // Calls that are not overridden below go straight to `inner`. The overridden ones log first and
  // then forward.
  LoggingToolkit() : ForwardingToolkit(inner) {}
  // The in-memory window that actually holds texts, rows, messages and end requests. Tests read
  // messages and end requests through it.
  MemoryToolkit inner;
  // One entry per logged call, in call order. Only the main window, the rate group, messages and
  // process ends are logged.
  std::vector<std::string> log;

  // Memory running out at a chosen point: setting this text throws.
  std::string outOfMemoryAtText;

  void SetText(std::string_view name, std::string_view text) override {
    // The throw comes before forwarding, so the window never shows the text that ran out of
    // memory.
    if (!outOfMemoryAtText.empty() && text == outOfMemoryAtText) throw std::bad_alloc();
    // Only captions of the main window and the rate group are logged. Edit boxes and other
    // controls are forwarded silently.
    if (name == kMainWindow || name == kRateGroup) Note(std::string(name) + ": " + std::string(text));
    inner.SetText(name, text);
  }
  void SetEnabled(std::string_view name, bool enabled) override {
    // Only the main window's enabling is logged, as "enable" or "disable".
    if (name == kMainWindow) Note(enabled ? "enable" : "disable");
    inner.SetEnabled(name, enabled);
  }
  void ShowMessage(std::string_view text, std::string_view title) override {
    Note("message " + std::string(title));
    inner.ShowMessage(text, title);
  }
  void EndProcess(int exitCode) override {
    Note("end " + std::to_string(exitCode));
    inner.EndProcess(exitCode);
  }

 private:
  // Every caption that starts with the loading prefix becomes the same "progress" entry. A run of
  // them therefore logs once, and a different entry between two runs makes the second run log
  // again.
  void Note(std::string entry) {
    // Progress captions come many; one entry stands for a run of them.
    if (entry.starts_with(std::string(kMainWindow) + ": " + std::string(kLoadingCaptionPrefix))) {
      entry = std::string(kMainWindow) + ": progress";
      if (!log.empty() && log.back() == entry) return;
    }
    log.push_back(std::move(entry));
  }
};

class CatalogueTest : public test::StoreServerTest {
 protected:
  // Every test starts with a simulator of 120 generated offers from seed 1. Tests that need other
  // data restart it.
  void SetUp() override { StartStore(Offers(120)); }

  // A fixed seed makes the generated store the same on every run, so expectations drawn from
  // server_->Data() are stable.
  static StoreServerOptions Offers(int offers, std::uint64_t seed = 1) {
    StoreServerOptions options;
    options.offers = offers;
    options.seed = seed;
    return options;
  }

  // The pointer lets the base fixture write the started simulator's address into state_, which
  // RunStartUp, Load and the feed tests then use.
  void StartStore(StoreServerOptions options) { StoreServerTest::StartStore(std::move(options), &state_.endpoints.storeApi); }

  // Tests inside loops call this again to reset state_, which is reused across iterations.
  // MapCodecLibrary is needed before any gzip body can be decoded. Skipping waits keeps the
  // in-memory window from pausing the load.
  void SetUpState(std::string language, std::string region) {
    state_.chosenLanguage = std::move(language);
    state_.regionCode = std::move(region);
    state_.dataFolder = data_.path();
    state_.captionBase = "Quillmarsh Ver." QLM_VERSION_TEXT;
    state_.gzipCodec.MapCodecLibrary();
    toolkit_.inner.SetWaitsSkipped(true);
  }

  // The whole start-up path: the feed, then the catalogue worker.
  void RunStartUp() {
    // The feed runs on the calling thread before the worker starts. That order is what puts the
    // /xsearch/ requests before the /supercat/ one.
    OnSaleFeedResult feed = FetchOnSalePages(state_.endpoints.storeApi, HttpSettingsFor(state_.endpoints, state_.network));
    // The feed result is moved into the worker, which owns it from here.
    std::thread worker = StartCatalogueWorker(state_, toolkit_, {}, LoadRatesFromData(), std::move(feed));
    // Joining makes every window change final before the test reads the window.
    worker.join();
  }

  // What the start-up hands the worker: the rate panel loaded from the data folder.
  std::function<void()> LoadRatesFromData() {
    // A new RatePanel is built on each call, so it reads the settings file as it is at that moment
    // in the load, not when this function was made.
    return [this] { RatePanel(toolkit_, SettingsFilePath(state_.dataFolder)).LoadRates(); };
  }

  // Hands the worker onSale_ as the feed, so no on-sale page is requested. Tests that want a total
  // in the caption set onSale_.total first.
  CatalogueLoadResult Load() { return LoadCatalogueIntoWindow(state_, toolkit_, {}, LoadRatesFromData(), onSale_); }

  // Keeps only recorded requests for the catalogue, whose paths start with /supercat/. Feed pages
  // are left out.
  std::vector<sim::RecordedRequest> CatalogueRequests() const {
    std::vector<sim::RecordedRequest> requests;
    for (const sim::RecordedRequest& request : server_->Requests()) {
      if (request.path.starts_with("/supercat/")) requests.push_back(request);
    }
    return requests;
  }

  // The rows of the in-memory window that the worker filled.
  GameList& List() { return toolkit_.List(); }
  std::vector<std::string> Column(int column) { return List().ColumnTexts(column); }

  TempDir data_;
  AppState state_;
  OnSaleFeedResult onSale_;  // the feed Load hands the worker; none ran
  LoggingToolkit toolkit_;
};

// ---------------------------------------------------------------------------
// Catalogue download and local copy.

TEST_F(CatalogueTest, AddressFollowsLanguageAndRegionWithTheStoreHeaders) {
  struct Case {
    const char* language;
    const char* region;
    std::string path;
  };
  // The chosen language picks the locale's language part, and an empty choice falls back to
  // English. The region code is used only when it is a known uppercase code. Anything else,
  // including a lowercase code or path characters, gives the TW address with en_TW.
  const Case cases[] = {
      {"繁中", "HK", "/supercat/HK/zh_TW/supercat-PCWIN_MAC-HK-zh_TW.json.gz"},
      {"英文", "US", "/supercat/US/en_US/supercat-PCWIN_MAC-US-en_US.json.gz"},
      {"", "US", "/supercat/US/en_US/supercat-PCWIN_MAC-US-en_US.json.gz"},  // chooser closed: English
      {"繁中", "UY", "/supercat/UY/zh_TW/supercat-PCWIN_MAC-UY-zh_TW.json.gz"},
      // A code that is none of the table's cannot reach the address.
      {"英文", "us", "/supercat/TW/en_TW/supercat-PCWIN_MAC-TW-en_TW.json.gz"},
      {"英文", "../../x?y=", "/supercat/TW/en_TW/supercat-PCWIN_MAC-TW-en_TW.json.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.region);
    server_->ClearRequests();
    AppState state;
    // With a trailing slash in the base address, the expected target must still have a single
    // slash before "supercat".
    state.endpoints.storeApi = server_->BaseUrl() + "/";  // a closing "/" is not doubled
    state.chosenLanguage = c.language;
    state.regionCode = c.region;
    state.dataFolder = data_.path();
    state.gzipCodec.MapCodecLibrary();
    MemoryToolkit toolkit;
    toolkit.SetWaitsSkipped(true);
    // With the defaults for the remaining arguments, no feed is asked. The single request expected
    // below is the catalogue itself.
    const CatalogueLoadResult result = LoadCatalogueIntoWindow(state, toolkit);
    EXPECT_EQ(result.source, CatalogueSource::Download);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.listFilled);

    const std::vector<sim::RecordedRequest> requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, c.path);
    // ElementsAre checks both the set of headers and their order. Unlike the feed's requests, the
    // catalogue request asks for gzip,deflate.
    EXPECT_THAT(requests[0].headers,
                ElementsAre(HttpHeader{"Host", server_->HostHeader()}, HttpHeader{"User-Agent", kStoreUserAgent},
                            HttpHeader{"Accept", "*/*"}, HttpHeader{"Accept-Encoding", "gzip,deflate"},
                            HttpHeader{"Connection", "keep-alive"}));
    EXPECT_GT(toolkit.List().RowCount(), 0);
    // The only message a successful download may show is the free-offer box. Any error or fallback
    // hint fails here.
    for (const ShownMessage& message : toolkit.Messages()) EXPECT_EQ(message.title, kFreeOfferTitle);
  }
}

TEST_F(CatalogueTest, SuccessfulLoadShowsItsCaptionsAndStepsInOrder) {
  SetUpState("繁中", "TW");
  // The settings file sets two rates and the time they were last updated. That time appears in the
  // rate group caption and the rates in their boxes.
  WriteFileBytes(data_ / "QLM.ini", "[EX]\r\nTWD=4.43\r\nUYU=5.8\r\nTime=2020/8/5\r\n");
  // The feed total the caption ends with, since Load hands the worker onSale_ and asks no feed.
  onSale_.total = "39";
  const CatalogueLoadResult result = Load();
  ASSERT_EQ(result.source, CatalogueSource::Download);

  const std::string main(kMainWindow);
  const std::string rates(kRateGroup);
  // Order of a good load: download caption, loading caption, window disabled, rates loaded,
  // parsing caption, one collapsed run of progress captions, final caption, window enabled again.
  // The final caption is taken from the window and checked separately below.
  std::vector<std::string> expected = {
      main + ": 当前下载最新的商店数据...请稍候! - 下载速度取决于当前网络环境",
      main + ": 当前正在加载数据...请稍候!",
      "disable",
      rates + ": 汇率设置 - 1人民币 - 本地汇率最后更新时间: 2020/8/5",
      main + ": 当前解析大量数据...请稍候!",
      main + ": progress",
      main + ": " + toolkit_.Text(kMainWindow),
      "enable",
  };
  // The free-offer message comes after "enable", and only when the generated store lists at least
  // one on-the-house offer.
  bool anyFree = false;
  for (const sim::GeneratedOffer& offer : server_->Data().offers) anyFree = anyFree || (offer.onTheHouse && offer.expectedInList);
  if (anyFree) expected.push_back("message 本店招待 [限时免费]");
  EXPECT_THAT(toolkit_.log, ElementsAreArray(expected));
  EXPECT_THAT(toolkit_.Text(kMainWindow), HasSubstr("Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:"));
  EXPECT_THAT(toolkit_.Text(kMainWindow), EndsWith(" 正在打折:39"));
  // Each code from the settings file fills its own box. HKD is not in the file, so its box stays
  // empty.
  EXPECT_EQ(toolkit_.Text("新台币_edit"), "4.43");
  EXPECT_EQ(toolkit_.Text("乌拉圭比索_edit"), "5.8");
  EXPECT_EQ(toolkit_.Text("港币_edit"), "");
  EXPECT_TRUE(toolkit_.IsEnabled(kMainWindow));
}

TEST_F(CatalogueTest, FailedDownloadWithoutLocalCopyEndsAfterTheErrorMessage) {
  SetUpState("英文", "US");
  // With no origin_data.json in the data folder, there is nothing to fall back on.
  server_->InjectFault(CataloguePath("US", "en_US"), Status(404));
  const CatalogueLoadResult result = Load();

  EXPECT_EQ(result.source, CatalogueSource::Failed);
  EXPECT_EQ(result.status, 404);
  EXPECT_FALSE(result.listFilled);
  EXPECT_THAT(toolkit_.inner.Messages(), ElementsAre(ShownMessage{"错误", "商店数据加载失败,请重试!"}));
  // The load asks the process to end with exit code 0 right after the error message.
  EXPECT_THAT(toolkit_.inner.EndRequests(), ElementsAre(0));
  // Nothing after the end: no further caption, no disabling, no rates, no rows.
  EXPECT_THAT(toolkit_.log, ElementsAre(std::string(kMainWindow) + ": " + std::string(kDownloadCaption),
                                        "message 错误", "end 0"));
  EXPECT_EQ(List().RowCount(), 0);
  // The rate group keeps its base caption without an update time, which shows the rates were never
  // loaded.
  EXPECT_EQ(toolkit_.Text(kRateGroup), "汇率设置 - 1人民币");
  // A failed download writes no local copy.
  EXPECT_FALSE(std::filesystem::exists(data_ / "origin_data.json"));
}

TEST_F(CatalogueTest, FailedDownloadUsesTheLocalCopy) {
  struct Case {
    const char* what;
    std::function<void(StoreServer&)> breakIt;
  };
  const std::string path = CataloguePath("TW", "zh_TW");
  const Case cases[] = {
      {"status 404", [&](StoreServer& s) { s.InjectFault(path, Status(404)); }},
      {"status 500", [&](StoreServer& s) { s.InjectFault(path, Status(500)); }},
      {"connection dropped",
       [&](StoreServer& s) {
         Fault drop;
         drop.dropConnection = true;
         s.InjectFault(path, drop);
       }},
      {"no server", [](StoreServer& s) { s.Stop(); }},
  };
  const std::string local = CatalogueOf({{.id = "LOCAL.1", .name = "Local Game"}, {.id = "LOCAL.2", .type = "Bundle"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new simulator per case, since the "no server" case stops the one it is given.
    StartStore(Offers(120));
    AppState state;
    state.endpoints.storeApi = server_->BaseUrl();
    state.chosenLanguage = "繁中";
    state.regionCode = "TW";
    state.dataFolder = data_.path();
    state.gzipCodec.MapCodecLibrary();
    // The local copy is in place before the download is broken, so every case has the same
    // fallback.
    WriteFileBytes(data_ / "origin_data.json", local);
    c.breakIt(*server_);
    MemoryToolkit toolkit;
    toolkit.SetWaitsSkipped(true);

    const CatalogueLoadResult result = LoadCatalogueIntoWindow(state, toolkit);
    EXPECT_EQ(result.source, CatalogueSource::LocalCopy);
    EXPECT_TRUE(result.listFilled);
    EXPECT_THAT(toolkit.Messages(), ElementsAre(ShownMessage{"提示", "最新商店数据加载失败,将使用本地数据"}));
    EXPECT_THAT(toolkit.EndRequests(), IsEmpty());
    // The rows come from the local copy, in its order. The Bundle offer shows as 同捆包.
    EXPECT_THAT(toolkit.List().ColumnTexts(0), ElementsAre("LOCAL.1", "LOCAL.2"));
    EXPECT_THAT(toolkit.List().ColumnTexts(1), ElementsAre("本体", "同捆包"));
    EXPECT_EQ(ReadFileBytes(data_ / "origin_data.json"), local);  // read, never written
  }
}

TEST_F(CatalogueTest, SuccessfulDownloadNeverUsesTheLocalCopy) {
  SetUpState("繁中", "HK");
  // If the program read this, the list would be one row or a parse failure.
  const std::string local = CatalogueOf({{.id = "LOCAL.1"}});
  WriteFileBytes(data_ / "origin_data.json", local);
  // Kept to show below that the file was written again, not just left as it was.
  const auto before = std::filesystem::last_write_time(data_ / "origin_data.json");

  const CatalogueLoadResult result = Load();
  EXPECT_EQ(result.source, CatalogueSource::Download);
  EXPECT_GT(List().RowCount(), 1);
  EXPECT_EQ(List().FindRow(0, "LOCAL.1"), -1);
  // Not read, but replaced: the download that parsed is the new local copy.
  EXPECT_EQ(ReadFileBytes(data_ / "origin_data.json"), sim::CatalogueJson(server_->Data(), "zh_TW", "HK"));
  EXPECT_NE(std::filesystem::last_write_time(data_ / "origin_data.json"), before);
  // No "提示" fallback hint may appear when the download itself was used.
  for (const ShownMessage& message : toolkit_.inner.Messages()) EXPECT_NE(message.title, "提示");
}

TEST_F(CatalogueTest, BodyThatDoesNotDecompressWholeIsAParseFailureEvenWithALocalCopy) {
  // A gzip catalogue whose end is damaged in each way a network or a store
  // can damage it; only a whole member counts.
  GzipCodec codec;
  codec.MapCodecLibrary();
  // A two-offer catalogue compressed into one gzip member. The last 8 bytes of a gzip member are
  // its CRC-32 and then its length modulo 2^32, both little-endian.
  const std::string whole = codec.CompressBytes(CatalogueOf({{.id = "CUT.1"}, {.id = "CUT.2"}}));
  // At least 40 bytes, so that halving the body and cutting 8 bytes still leave both damaged
  // variants with some compressed data.
  ASSERT_GT(whole.size(), 40u);
  std::string badCrc = whole;
  // XOR with 0x5a changes the first byte of the stored CRC-32, so the check fails on a stream that
  // otherwise decodes fully.
  badCrc[whole.size() - 8] = static_cast<char>(badCrc[whole.size() - 8] ^ 0x5a);
  std::string badLength = whole;
  // The last byte is the top byte of the stored length. Flipping its lowest bit makes that length
  // off by 2^24.
  badLength[whole.size() - 1] = static_cast<char>(badLength[whole.size() - 1] ^ 0x01);

  struct Case {
    const char* name;
    Fault fault;
  };
  Fault garbage;
  garbage.garbageBody = true;
  Fault shortened;
  shortened.shortenBodyTo = 100;  // a complete 200 answer that holds the first bytes only
  std::vector<Case> cases = {{"garbage", garbage}, {"first 100 bytes", shortened}};
  for (const auto& [name, body] : {std::pair{"wrong CRC-32", badCrc}, std::pair{"wrong length", badLength},
                                   std::pair{"no trailer", whole.substr(0, whole.size() - 8)},
                                   std::pair{"cut in the stream", whole.substr(0, whole.size() / 2)}}) {
    Fault fault;
    fault.replaceBody = body;
    cases.push_back({name, fault});
  }

  // Each case resets messages, state, local copy and faults, but keeps the same window. The row
  // count is therefore compared with its value before the load rather than with zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit_.inner.ClearMessages();
    SetUpState("英文", "GB");
    WriteFileBytes(data_ / "origin_data.json", CatalogueOf({{.id = "LOCAL.1"}}));
    server_->ClearFaults();
    server_->InjectFault(CataloguePath("GB", "en_GB"), c.fault);

    const int rowsBefore = List().RowCount();
    const std::size_t endsBefore = toolkit_.inner.EndRequests().size();
    const CatalogueLoadResult result = Load();
    // A 200 answer counts as the download even when it does not decode. The local copy is not
    // tried in that case.
    EXPECT_EQ(result.source, CatalogueSource::Download);
    EXPECT_FALSE(result.listFilled);
    EXPECT_THAT(toolkit_.inner.Messages(), ElementsAre(ShownMessage{"发生错误", "数据解析失败!"}));
    // Exactly one more end request per case: the parse failure ends the process.
    EXPECT_EQ(toolkit_.inner.EndRequests().size(), endsBefore + 1);
    EXPECT_EQ(List().RowCount(), rowsBefore);
    // A body that fails to decode never replaces the local copy.
    EXPECT_EQ(ReadFileBytes(data_ / "origin_data.json"), CatalogueOf({{.id = "LOCAL.1"}}));
  }
}

TEST_F(CatalogueTest, TextWithoutAClosedOffersArrayIsAParseFailureFromEitherSource) {
  const std::string whole = CatalogueOf({{.id = "TEXT.1"}, {.id = "TEXT.2"}});
  // A linear congruential generator from a fixed seed gives the same 2048 bytes on every run. Each
  // byte is the top 8 bits of the state.
  std::string randomBytes(2048, '\0');
  std::uint32_t seed = 2024;
  for (char& byte : randomBytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"text cut short", whole.substr(0, whole.size() / 2)},
      // The text ends at its first zero byte, though JSON follows it.
      {"a zero byte in the offers", whole.substr(0, whole.size() / 2) + '\0' + whole.substr(whole.size() / 2)},
      {"random bytes", randomBytes},
      {"offers missing", R"({"version":"2"})"},
      {"offers not an array", R"({"offers":{"offerId":"TEXT.1"}})"},
  };
  // Every damaged text is tried twice. Once it is gzipped and served with status 200. Once it is
  // the local copy while the download gets 404.
  for (const bool fromLocalCopy : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (fromLocalCopy ? " in the local copy" : " in a whole gzip answer"));
      toolkit_.inner.ClearMessages();
      SetUpState("英文", "GB");
      // The local copy holds the damaged text, or a good catalogue that a
      // 200 answer must never touch.
      const std::string local = fromLocalCopy ? c.text : whole;
      WriteFileBytes(data_ / "origin_data.json", local);
      server_->ClearFaults();
      server_->InjectFault(CataloguePath("GB", "en_GB"),
                           fromLocalCopy ? Status(404) : Replace(sim::GzipBytes(c.text)));

      const std::size_t endsBefore = toolkit_.inner.EndRequests().size();
      const CatalogueLoadResult result = Load();
      // The reported source follows where the text came from, even though neither one parses.
      EXPECT_EQ(result.source, fromLocalCopy ? CatalogueSource::LocalCopy : CatalogueSource::Download);
      EXPECT_FALSE(result.listFilled);
      std::vector<ShownMessage> expected;
      // From the local copy the fallback hint comes first, then the parse error. A 200 answer
      // shows only the parse error.
      if (fromLocalCopy) expected.push_back({"提示", "最新商店数据加载失败,将使用本地数据"});
      expected.push_back({"发生错误", "数据解析失败!"});
      EXPECT_THAT(toolkit_.inner.Messages(), ElementsAreArray(expected));
      EXPECT_EQ(toolkit_.inner.EndRequests().size(), endsBefore + 1);
      EXPECT_EQ(List().RowCount(), 0);
      // Whichever text was in the local copy stays byte for byte.
      EXPECT_EQ(ReadFileBytes(data_ / "origin_data.json"), local);
    }
  }
}

TEST_F(CatalogueTest, HostileAnswersAreFailedLoadsThatLeaveTheLocalCopyAlone) {
  // Each way a server can hold the download or swell it: a broken transfer
  // (status 0) falls back on the local copy; a 200 answer that does not give
  // a whole catalogue within the limits is a parse failure. Either way the
  // local copy is never written, and the failure log says why a transfer broke.
  struct Case {
    const char* name;
    Fault fault;
    std::function<void(NetworkSettings&)> limit;
    int status;
    const char* logged;  // part of the failure log line; "" for none
  };
  // Builds a Fault by applying a setter lambda to a default one, so each case can set a single
  // field inline.
  const auto with = [](auto set) {
    Fault fault;
    set(fault);
    return fault;
  };
  const std::vector<Case> cases = {
      {"cut after 100 bytes of the announced length", with([](Fault& f) { f.truncateAfter = 100; }), {}, 0,
       "transfer closed"},
      {"cut after 100 bytes, no length announced", with([](Fault& f) { f.cutWithoutLength = 100; }), {}, 200, ""},
      {"wrong gzip trailer", with([](Fault& f) { f.wrongGzipTrailer = true; }), {}, 200, ""},
      {"body beyond MaxResponseBytes", {}, [](NetworkSettings& n) { n.maxResponseBytes = 1024; }, 0,
       "larger than 1024 bytes"},
      {"endless chunked body", with([](Fault& f) { f.endlessChunked = true; }),
       [](NetworkSettings& n) { n.maxResponseBytes = 64 * 1024; }, 0, "larger than 65536 bytes"},
      {"a byte every 50 ms", with([](Fault& f) { f.drip = std::chrono::milliseconds(50); }),
       [](NetworkSettings& n) { n.transferDeadlineSeconds = 1; }, 0, "timed out"},
      {"text beyond MaxCatalogueBytes", {}, [](NetworkSettings& n) { n.maxCatalogueBytes = 1024; }, 200, ""},
  };
  const std::string local = CatalogueOf({{.id = "LOCAL.1"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new simulator per case, so a fault or a dripping connection from the previous case cannot
    // carry over.
    StartStore(Offers(120));
    server_->InjectFault(CataloguePath("GB", "en_GB"), c.fault);
    AppState state;
    state.endpoints.storeApi = server_->BaseUrl();
    state.chosenLanguage = "英文";
    state.regionCode = "GB";
    state.dataFolder = data_.path();
    state.gzipCodec.MapCodecLibrary();
    // Only cases that set a limit change the network settings. The others keep the defaults.
    if (c.limit) c.limit(state.network);
    std::vector<std::string> log;
    // The lock guards the vector in case the failure log is called from a thread other than the
    // test's.
    std::mutex logMutex;
    state.network.failureLog = [&](const std::string& line) {
      std::lock_guard lock(logMutex);
      log.push_back(line);
    };
    WriteFileBytes(data_ / "origin_data.json", local);
    MemoryToolkit toolkit;
    toolkit.SetWaitsSkipped(true);

    const CatalogueLoadResult result = LoadCatalogueIntoWindow(state, toolkit);
    EXPECT_EQ(result.status, c.status);
    // Status 0 means the transfer itself broke, which is a failed download, so the load falls back
    // on the local copy. A nonzero status here is 200 with a body that is no whole catalogue.
    if (c.status == 0) {
      EXPECT_EQ(result.source, CatalogueSource::LocalCopy);
      EXPECT_THAT(toolkit.Messages(), ElementsAre(ShownMessage{"提示", "最新商店数据加载失败,将使用本地数据"}));
      EXPECT_THAT(toolkit.List().ColumnTexts(0), ElementsAre("LOCAL.1"));
      // One log line per broken transfer. It names the catalogue path and the reason, such as the
      // byte limit or "timed out".
      ASSERT_EQ(log.size(), 1u);
      EXPECT_THAT(log[0], HasSubstr(CataloguePath("GB", "en_GB")));
      EXPECT_THAT(log[0], HasSubstr(c.logged));
    } else {
      EXPECT_FALSE(result.listFilled);
      EXPECT_THAT(toolkit.Messages(), ElementsAre(ShownMessage{"发生错误", "数据解析失败!"}));
      EXPECT_THAT(toolkit.EndRequests(), ElementsAre(0));
      EXPECT_EQ(toolkit.List().RowCount(), 0);
      // A 200 answer is not a broken transfer, so nothing is logged even though the load fails.
      EXPECT_THAT(log, IsEmpty());
    }
    EXPECT_EQ(ReadFileBytes(data_ / "origin_data.json"), local);
    // Only the copy remains in the folder. No partial download or temporary file is left behind.
    EXPECT_THAT(ListFiles(data_.path()), ElementsAre("origin_data.json"));
  }
}

TEST_F(CatalogueTest, RunningOutOfMemoryIsAParseFailureNotACrash) {
  SetUpState("英文", "GB");
  const std::string local = CatalogueOf({{.id = "LOCAL.1"}});
  WriteFileBytes(data_ / "origin_data.json", local);
  // bad_alloc is thrown when the parsing caption is set, so memory runs out once the download has
  // arrived and parsing begins.
  toolkit_.outOfMemoryAtText = std::string(kParsingCaption);
  const CatalogueLoadResult result = Load();
  EXPECT_FALSE(result.listFilled);
  EXPECT_THAT(toolkit_.inner.Messages(), ElementsAre(ShownMessage{"发生错误", "数据解析失败!"}));
  EXPECT_THAT(toolkit_.inner.EndRequests(), ElementsAre(0));
  // A load interrupted by running out of memory does not write the local copy.
  EXPECT_EQ(ReadFileBytes(data_ / "origin_data.json"), local);
}

TEST_F(CatalogueTest, MissingSettingsFileLeavesTheRatesEmptyAndStillFillsTheList) {
  SetUpState("英文", "JP");
  ASSERT_FALSE(std::filesystem::exists(data_ / "QLM.ini"));
  Load();
  // Every rate box in the table stays empty when there is no settings file.
  for (const RateBoxRow& row : RateBoxTable()) EXPECT_EQ(toolkit_.Text(row.editBox), "") << row.code;
  // With no settings file, the update time shows as 无.
  EXPECT_EQ(toolkit_.Text(kRateGroup), "汇率设置 - 1人民币 - 本地汇率最后更新时间: 无");
  EXPECT_GT(List().RowCount(), 0);
  EXPECT_TRUE(toolkit_.IsEnabled(kMainWindow));
  // Loading the rates reads the settings file but does not create it.
  EXPECT_FALSE(std::filesystem::exists(data_ / "QLM.ini"));
}

TEST_F(CatalogueTest, DownloadOverHttpsTrustsTheConfiguredCaFile) {
  TempDir certs;
  std::string error;
  // Writes a test CA, a server certificate and its private key into a temporary folder. `error`
  // receives the reason on failure.
  const auto files = sim::WriteTestCertificates(certs.path(), &error);
  ASSERT_TRUE(files) << error;
  StoreServerOptions options = Offers(120);
  options.tls = true;
  options.certificateFile = files->certificateFile;
  options.privateKeyFile = files->privateKeyFile;
  StartStore(options);
  ASSERT_THAT(server_->BaseUrl(), ::testing::StartsWith("https://"));
  // Sets up state_ without a CA file, for the refused download at the end of the test.
  SetUpState("繁中", "TW");

  // A separate state that does trust the test CA, used for the feed and the load that should
  // succeed.
  AppState state;
  state.endpoints.storeApi = server_->BaseUrl();
  state.endpoints.caFile = files->caFile.string();
  state.chosenLanguage = "繁中";
  state.regionCode = "TW";
  state.dataFolder = data_.path();
  state.gzipCodec.MapCodecLibrary();
  MemoryToolkit toolkit;
  toolkit.SetWaitsSkipped(true);
  // The feed goes over HTTPS with the same CA file, and a non-empty total shows it got through.
  OnSaleFeedResult feed = FetchOnSalePages(state.endpoints.storeApi, HttpSettingsFor(state.endpoints, state.network));
  EXPECT_FALSE(feed.total.empty());
  EXPECT_EQ(LoadCatalogueIntoWindow(state, toolkit, {}, {}, std::move(feed)).source, CatalogueSource::Download);
  EXPECT_GT(toolkit.List().RowCount(), 0);

  // Without the test CA the certificate is refused, which is a failed download.
  // (Last: the simulator may reset the connection that follows a refused handshake.)
  // The window's message stays as it is; the reason goes to the failure log.
  std::vector<std::string> log;
  // The failure log is set on state_, which has no CA file, so the certificate error is reported
  // there.
  state_.network.failureLog = [&log](const std::string& line) { log.push_back(line); };
  // Without this file the refused load would fall back on it instead of failing.
  std::filesystem::remove(data_ / "origin_data.json");  // the copy the download above kept
  EXPECT_EQ(Load().source, CatalogueSource::Failed);
  // The message reads the same as for any failed download. The certificate reason appears only in
  // the log.
  EXPECT_THAT(toolkit_.inner.Messages(), ElementsAre(ShownMessage{"错误", "商店数据加载失败,请重试!"}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], HasSubstr("certificate"));
}

// ---------------------------------------------------------------------------
// The catalogue service on its own, without a window.

// A request for the simulator's store as the window's worker would make it.
CatalogueRequest ServiceRequest(const StoreServer& server, const std::filesystem::path& dataFolder) {
  // No onSale is set in the request, so LoadCatalogue asks the feed itself before downloading.
  CatalogueRequest request;
  request.endpoints.storeApi = server.BaseUrl();
  request.language = "繁中";
  request.regionCode = "TW";
  request.dataFolder = dataFolder;
  return request;
}

// Everything a load told, in order: the stages and the blocks' sizes.
struct ToldEvents {
  // Stages as "stage N" and each block as "rows", in the order the load reported them.
  std::vector<std::string> told;
  // Only ids, types and display names are kept, joined across every block in order.
  CatalogueRows rows;  // every block, joined
  int blocks = 0;

  CatalogueEvents Events() {
    CatalogueEvents events;
    // Stages are recorded by their enum value, in the same form StageText builds.
    events.stage = [this](CatalogueStage stage) { told.push_back("stage " + std::to_string(static_cast<int>(stage))); };
    events.rows = [this](CatalogueRows&& block) {
      ++blocks;
      told.push_back("rows");
      // block.size() is the row count. Each column of a block must have that many entries, which
      // the checks below verify for the columns not kept.
      for (std::size_t k = 0; k < block.size(); ++k) {
        rows.offerIds.push_back(block.offerIds[k]);
        rows.types.push_back(block.types[k]);
        rows.displayNames.push_back(block.displayNames[k]);
      }
      EXPECT_EQ(block.types.size(), block.size());
      EXPECT_EQ(block.itemNames.size(), block.size());
      EXPECT_EQ(block.offerPaths.size(), block.size());
      EXPECT_EQ(block.releaseDates.size(), block.size());
      EXPECT_EQ(block.languages.size(), block.size());
    };
    return events;
  }
};

// Same text the rows callback in ToldEvents records for a stage, so expected lists can be built
// from enum values.
std::string StageText(CatalogueStage stage) { return "stage " + std::to_string(static_cast<int>(stage)); }

TEST_F(CatalogueTest, ServiceAsksTheFeedThenHandsTheRowsOverInCatalogueOrderBlockByBlock) {
  // 600 offers from seed 11, enough for many blocks of 7.
  StartStore(Offers(600, 11));
  CatalogueRequest request = ServiceRequest(*server_, data_.path());
  request.blocks = FillOptions{std::chrono::hours(1), 7};  // blocks by size only
  ToldEvents told;
  const Expected<CatalogueLoad, CatalogueError> loaded = LoadCatalogue(request, told.Events());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->source, CatalogueSource::Download);
  EXPECT_EQ(loaded->status, 200);

  // The feed first (its pages before the catalogue), then the download and the parse.
  ASSERT_GE(told.told.size(), 4u);
  EXPECT_EQ(told.told[0], StageText(CatalogueStage::OnSaleFeed));
  EXPECT_EQ(told.told[1], StageText(CatalogueStage::Download));
  EXPECT_EQ(told.told[2], StageText(CatalogueStage::Parsing));
  const std::vector<sim::RecordedRequest> requests = server_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_THAT(requests.front().target, ::testing::StartsWith("/xsearch/"));
  EXPECT_THAT(requests.back().target, ::testing::StartsWith("/supercat/"));

  // Every listed offer once, in catalogue order (no on-sale sort: that is the
  // window's), marked from the feed the load asked.
  const sim::StoreData& data = server_->Data();
  std::vector<std::string> expectedIds;
  TypeCounts counts;
  std::vector<std::string> freeTitles;
  for (const sim::GeneratedOffer& offer : data.offers) {
    if (!offer.expectedInList) continue;
    expectedIds.push_back(offer.offerId);
    // Types with no counter, such as odd types, add nothing to the counts.
    if (const auto counter = ClassifyOfferType(offer.offerType).counter) counts.counts[static_cast<int>(*counter)]++;
  }
  EXPECT_EQ(told.rows.offerIds, expectedIds);
  EXPECT_EQ(loaded->contents.listed, expectedIds.size());
  EXPECT_EQ(loaded->contents.counts, counts);
  // The total is the count of on-sale paths the simulator's feed serves.
  EXPECT_EQ(loaded->onSale.total, std::to_string(sim::OnSalePaths(data).size()));
  for (std::size_t k = 0; k < expectedIds.size(); ++k) {
    // The offer is looked up by id among the listed ones, since an unlisted duplicate can share an
    // id.
    const sim::GeneratedOffer& offer = *std::find_if(data.offers.begin(), data.offers.end(), [&](const auto& o) {
      return o.expectedInList && o.offerId == expectedIds[k];
    });
    // An empty path is marked as well, since an empty path is contained in any list of paths.
    const bool marked = offer.onSale || offer.offerPath.empty();
    EXPECT_EQ(told.rows.types[k].find('S') != std::string::npos, marked) << offer.offerId;
  }
  // Blocks of at most 7 rows, all but the last full.
  EXPECT_EQ(told.blocks, static_cast<int>((expectedIds.size() + 6) / 7));
}

TEST_F(CatalogueTest, ServiceFailuresSayWhyAndWhatTheDownloadAnswered) {
  struct Case {
    const char* what;
    std::optional<std::string> localCopy;  // none: no local copy
    CatalogueFailure failure;
    std::vector<CatalogueStage> stages;
  };
  // Without a copy, the load stops after the download stage and reports NoCatalogue. A copy cut
  // inside the offers gets through the LocalCopy and Parsing stages and then fails as Unparsable.
  const Case cases[] = {
      {"no local copy", std::nullopt, CatalogueFailure::NoCatalogue, {CatalogueStage::Download}},
      {"a local copy cut short",
       std::string(R"({"offers":[{"offerId":"X")"),
       CatalogueFailure::Unparsable,
       {CatalogueStage::Download, CatalogueStage::LocalCopy, CatalogueStage::Parsing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case, so the first case really has no copy.
    TempDir folder;
    if (c.localCopy) WriteFileBytes(folder / "origin_data.json", *c.localCopy);
    // 503 is reported as the status in both failures.
    server_->InjectFault(CataloguePath("TW", "zh_TW"), Status(503));
    CatalogueRequest request = ServiceRequest(*server_, folder.path());
    request.onSale = OnSaleFeedResult{};  // given: no feed is asked
    ToldEvents told;
    const Expected<CatalogueLoad, CatalogueError> loaded = LoadCatalogue(request, told.Events());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().failure, c.failure);
    EXPECT_EQ(loaded.error().status, 503);
    // With a copy present, the source is LocalCopy even though the copy did not parse.
    EXPECT_EQ(loaded.error().source, c.localCopy ? CatalogueSource::LocalCopy : CatalogueSource::Failed);
    std::vector<std::string> stages;
    for (const CatalogueStage stage : c.stages) stages.push_back(StageText(stage));
    EXPECT_EQ(told.told, stages);
    // A failed load hands no rows over.
    EXPECT_EQ(told.blocks, 0);
  }
}

// A download that parses whole becomes the local copy, written atomically;
// anything less leaves the copy as it was.
TEST_F(CatalogueTest, ServiceKeepsADownloadThatParsesAsTheLocalCopyAndNothingLess) {
  // The decompressed catalogue the simulator serves for TW and zh_TW: what the copy must hold
  // after a whole download.
  const std::string served = sim::CatalogueJson(server_->Data(), "zh_TW", "TW");
  const std::string earlier = CatalogueOf({{.id = "LOCAL.1"}});
  const std::filesystem::path copy = data_ / "origin_data.json";
  struct Case {
    const char* what;
    std::optional<Fault> fault;
    bool keep;
    std::string expected;  // the copy after the load
  };
  Fault cut;
  // The body stops after 300 bytes of the announced length, so the transfer breaks.
  cut.truncateAfter = 300;
  Fault garbage;
  garbage.garbageBody = true;
  Fault wrongTrailer;
  wrongTrailer.wrongGzipTrailer = true;
  const Case cases[] = {
      {"a download cut short", cut, true, earlier},
      {"a body that is no gzip", garbage, true, earlier},
      {"a gzip stream whose trailer is wrong", wrongTrailer, true, earlier},
      {"not found: the copy is read, not written", Status(404), true, earlier},
      {"a caller that keeps no copy", std::nullopt, false, earlier},
      {"a whole download", std::nullopt, true, served},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same earlier copy, so a case that writes shows up as a change.
    WriteFileBytes(copy, earlier);
    server_->ClearFaults();
    if (c.fault) server_->InjectFault(CataloguePath("TW", "zh_TW"), *c.fault);
    CatalogueRequest request = ServiceRequest(*server_, data_.path());
    request.onSale = OnSaleFeedResult{};
    request.keepLocalCopy = c.keep;
    (void)LoadCatalogue(request);
    EXPECT_TRUE(test::ReadFileBytes(copy) == c.expected);
    for (const std::string& name : ListFiles(data_.path())) {
      // Whatever the outcome, no file with the temporary-copy prefix may stay in the folder.
      EXPECT_FALSE(name.starts_with(".origin_data.json.tmp-")) << name << ": no temporary file stays";
    }
  }
  // The copy loads as the catalogue when the store is away.
  server_->InjectFault(CataloguePath("TW", "zh_TW"), Status(503));
  CatalogueRequest request = ServiceRequest(*server_, data_.path());
  request.onSale = OnSaleFeedResult{};
  const Expected<CatalogueLoad, CatalogueError> offline = LoadCatalogue(request);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->source, CatalogueSource::LocalCopy);
  EXPECT_GT(offline->contents.listed, 0U);
}

// A local copy that parses, with ids the caller has listed already.
TEST_F(CatalogueTest, ServiceSkipsIdsListedBeforeAndReadsTheLocalCopyWhenTheDownloadFails) {
  server_->InjectFault(CataloguePath("TW", "zh_TW"), Status(404));
  // The local copy holds four base games, one of them with a lowercase id.
  WriteFileBytes(data_ / "origin_data.json",
                 CatalogueOf({{.id = "LOCAL.1"}, {.id = "LOCAL.2"}, {.id = "local.3"}, {.id = "LOCAL.4"}}));
  CatalogueRequest request = ServiceRequest(*server_, data_.path());
  request.onSale = OnSaleFeedResult{};
  // Ids are compared without regard to letter case, so "local.3" in the copy is skipped as well as
  // LOCAL.2.
  request.listedIds = {"LOCAL.2", "LOCAL.3"};  // letter case aside
  ToldEvents told;
  const Expected<CatalogueLoad, CatalogueError> loaded = LoadCatalogue(request, told.Events());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->source, CatalogueSource::LocalCopy);
  // The status is the download's, even though the rows came from the copy.
  EXPECT_EQ(loaded->status, 404);
  EXPECT_EQ(told.rows.offerIds, (std::vector<std::string>{"LOCAL.1", "LOCAL.4"}));
  // Skipped ids are left out of the counts too: only LOCAL.1 and LOCAL.4 count as base games.
  EXPECT_EQ(loaded->contents.counts[TypeCounter::BaseGame], 2);
}

// ---------------------------------------------------------------------------
// On-sale feed.

TEST_F(CatalogueTest, FeedAsksPagesOfThirtyWithItsFourHeadersOnOneConnection) {
  // 75 games are served as pages of 30, 30 and 15. The short third page ends the paging, so no
  // fourth page is asked.
  ServeOnSaleGames(*server_, 75);
  const OnSaleFeedResult result =
      FetchOnSalePages(state_.endpoints.storeApi, HttpSettingsFor(state_.endpoints, state_.network));

  EXPECT_EQ(result.stop, OnSaleStop::LastPage);
  const std::vector<sim::RecordedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, PageTarget(30 * i));
    // The feed sends these four headers and, unlike the catalogue request, no Accept-Encoding.
    EXPECT_THAT(requests[i].headers,
                ElementsAre(HttpHeader{"Host", server_->HostHeader()}, HttpHeader{"User-Agent", kStoreUserAgent},
                            HttpHeader{"Accept", "*/*"}, HttpHeader{"Connection", "keep-alive"}));
    EXPECT_EQ(requests[i].connection, requests[0].connection) << "one request object keeps its connection";
  }
  // Paths from every page joined in page order: game-0 to game-74.
  EXPECT_EQ(result.paths, Lines(0, 75));
  // The total is numFound as text, taken from the pages.
  EXPECT_EQ(result.total, "75");
}

TEST_F(CatalogueTest, FeedPagingEnds) {
  struct Case {
    const char* what;
    std::function<void(StoreServer&)> serve;
    int requests;
    OnSaleStop stop;
    std::string paths;
    std::string total;
  };
  // 60 games: two full pages, then an empty one at start 60 ends the paging after three requests.
  // 29 games: the first page is already short.
  const Case cases[] = {
      {"60 games: the third page is empty", [](StoreServer& s) { ServeOnSaleGames(s, 60); }, 3, OnSaleStop::LastPage,
       Lines(0, 60), "60"},
      {"29 games: one page", [](StoreServer& s) { ServeOnSaleGames(s, 29); }, 1, OnSaleStop::LastPage, Lines(0, 29),
       "29"},
      {"status 500 on the first page", [](StoreServer& s) { s.InjectFault(PageTarget(0), Status(500)); }, 1,
       OnSaleStop::HttpFailure, "", ""},
      {"status 500 on the second page",
       [](StoreServer& s) {
         ServeOnSaleGames(s, 75);
         s.InjectFault(PageTarget(30), Status(500));
       },
       2, OnSaleStop::HttpFailure, Lines(0, 30), "75"},
      {"no JSON on the second page",
       [](StoreServer& s) {
         ServeOnSaleGames(s, 75);
         s.InjectFault(PageTarget(30), Replace("<html>busy</html>"));
       },
       2, OnSaleStop::NotJson, Lines(0, 30), "75"},
      {"dropped connection on the first page",
       [](StoreServer& s) {
         Fault drop;
         drop.dropConnection = true;
         s.InjectFault(PageTarget(0), drop);
       },
       1, OnSaleStop::HttpFailure, "", ""},
      // A faulty service: full pages, but the same games again.
      {"full pages that repeat themselves",
       [](StoreServer& s) { s.InjectFault(kOnSalePrefix, Replace(OnSalePage(9999, 30, 0, 30)), FaultMatch::kPrefix); },
       2, OnSaleStop::NothingNew, Lines(0, 30) + Lines(0, 30), "9999"},
      {"full pages without games",
       [](StoreServer& s) { s.InjectFault(kOnSalePrefix, Replace(OnSalePage(30, 30, 0, 0)), FaultMatch::kPrefix); },
       1, OnSaleStop::NothingNew, "", "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A small new store per case, so faults and recorded requests start empty.
    StartStore(Offers(10));
    c.serve(*server_);
    // Called with only the base address, so default settings and the default page limit apply.
    const OnSaleFeedResult result = FetchOnSalePages(server_->BaseUrl());
    EXPECT_EQ(result.pagesRequested, c.requests);
    // The reported page count matches what the server actually received.
    EXPECT_EQ(server_->RequestCount(), static_cast<std::size_t>(c.requests));
    EXPECT_EQ(result.stop, c.stop);
    EXPECT_EQ(result.paths, c.paths);
    EXPECT_EQ(result.total, c.total);
  }
}

TEST_F(CatalogueTest, FeedStopsAtThePageLimit) {
  // Every page full of new games: only the limit ends it.
  for (int page = 0; page < 8; ++page) {
    server_->InjectFault(PageTarget(30 * page), Replace(OnSalePage(100000, 30, 30 * page, 30)));
  }
  // Page limit 5: five requests and 150 paths.
  const OnSaleFeedResult result = FetchOnSalePages(server_->BaseUrl(), {}, 5);
  EXPECT_EQ(result.stop, OnSaleStop::PageLimit);
  EXPECT_EQ(result.pagesRequested, 5);
  EXPECT_EQ(result.paths, Lines(0, 150));
}

TEST_F(CatalogueTest, FeedFailureLeavesNoMarksAndAnEmptyTotalInTheCaption) {
  SetUpState("繁中", "TW");
  // The first feed page fails, so the feed gives no paths and an empty total.
  server_->InjectFault(PageTarget(0), Status(500));
  RunStartUp();
  // The empty total leaves nothing after the on-sale label in the final caption.
  EXPECT_THAT(toolkit_.Text(kMainWindow), EndsWith(" 正在打折:"));
  EXPECT_GT(List().RowCount(), 0);
  for (const std::string& type : Column(kColumnType)) EXPECT_THAT(type, Not(HasSubstr("S"))) << type;
  // The feed came first, then the catalogue.
  const std::vector<sim::RecordedRequest> requests = server_->Requests();
  // One feed page and the catalogue, in that order.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].target, ::testing::StartsWith("/xsearch/"));
  EXPECT_THAT(requests[1].target, ::testing::StartsWith("/supercat/"));
}

// ---------------------------------------------------------------------------
// The list from end to end.

std::string_view TypeNameOf(const std::string& offerType) {
  // Types outside this map show as kOtherTypeName. For example, "Mystery Box" does.
  static const std::map<std::string, std::string_view> names = {{"Base Game", "本体"},
                                                                 {"Extra Content", "DLC"},
                                                                 {"Bundle", "同捆包"},
                                                                 {"Fictional Currency", "内购"},
                                                                 {"Subscription", "订阅"}};
  const auto found = names.find(offerType);
  return found == names.end() ? kOtherTypeName : found->second;
}

// The Chinese display name as the list shows it; the generator keeps the name
// of an offer whose catalogue entry lacks it, and the list shows the item
// name instead.
std::string ShownName(const sim::GeneratedOffer& offer) {
  // The omitted bits say which catalogue fields the generator dropped for this offer.
  return CleanDisplayName((offer.omitted & sim::kFieldDisplayName) ? offer.itemName : offer.nameZh);
}

TEST_F(CatalogueTest, GeneratedStoreIsListedByTheCatalogueRules) {
  // 600 offers from seed 11, so that every kind the asserts below require is present.
  StartStore(Offers(600, 11));
  SetUpState("繁中", "TW");
  RunStartUp();

  const sim::StoreData& data = server_->Data();
  std::vector<const sim::GeneratedOffer*> listed;
  int trials = 0, demos = 0, duplicates = 0, rowEditions = 0, free = 0, onSale = 0;
  for (const sim::GeneratedOffer& offer : data.offers) {
    // Trials, demos and duplicates are counted over all offers, since they must not be listed. Row
    // editions, free offers and on-sale offers are counted only among listed ones.
    trials += offer.trial;
    demos += offer.kind == sim::OfferKind::Demo;
    duplicates += offer.duplicate;
    if (!offer.expectedInList) continue;
    listed.push_back(&offer);
    rowEditions += offer.rowEdition && !offer.purchasable;
    free += offer.onTheHouse;
    onSale += offer.onSale;
  }
  // The data must hold every kind the rules treat apart, or this test shows little.
  ASSERT_GT(trials, 0);
  ASSERT_GT(demos, 0);
  ASSERT_GT(duplicates, 0);
  ASSERT_GT(rowEditions, 0);
  ASSERT_GT(free, 0);
  ASSERT_GT(onSale, 0);

  // Marked "S": a path the feed reported, or no path at all (an empty path
  // is contained in any list of paths). Those first, each group in catalogue order.
  const auto marked = [](const sim::GeneratedOffer* o) { return o->onSale || o->offerPath.empty(); };
  // stable_partition keeps catalogue order inside the marked and unmarked groups, matching the
  // list's order.
  std::stable_partition(listed.begin(), listed.end(), marked);
  ASSERT_EQ(List().RowCount(), static_cast<int>(listed.size()));
  TypeCounts counts;
  for (int row = 0; row < List().RowCount(); ++row) {
    const sim::GeneratedOffer& offer = *listed[static_cast<std::size_t>(row)];
    SCOPED_TRACE(offer.offerId);
    const RowTexts cells = List().RowCells(row);
    EXPECT_EQ(cells[0], offer.offerId);
    std::string markers;
    // Markers follow in this order inside parentheses. For example, a discounted, giftable,
    // on-sale subscription shows "订阅(DGS)".
    if (offer.subscriberDiscount) markers += "D";
    if (offer.giftable) markers += "G";
    if (marked(&offer)) markers += "S";
    const std::string typeName(TypeNameOf(offer.offerType));
    EXPECT_EQ(cells[1], markers.empty() ? typeName : typeName + "(" + markers + ")");
    EXPECT_EQ(cells[2], offer.itemName);
    EXPECT_EQ(cells[3], ShownName(offer));
    EXPECT_THAT(cells[3], Not(HasSubstr("\\u")));
    EXPECT_THAT(cells[3], Not(HasSubstr("amp;")));
    EXPECT_EQ(cells[4], offer.offerPath);
    // Only the date part before 'T': "2019-11-15T07:00:00Z" shows as "2019-11-15".
    EXPECT_EQ(cells[5], offer.releaseDate.substr(0, offer.releaseDate.find('T')));
    std::string locales;
    // Locales are joined by commas with no spaces, for example "en_US,zh_TW".
    for (const std::string& locale : offer.softwareLocales) locales += (locales.empty() ? "" : ",") + locale;
    EXPECT_EQ(cells[30], locales);
    // The columns between the date and the locales stay empty after a load.
    for (int column = 6; column <= 29; ++column) EXPECT_EQ(cells[column], "");
    EXPECT_EQ(cells[31], "");
    if (const auto counter = ClassifyOfferType(offer.offerType).counter) counts.counts[static_cast<int>(*counter)]++;
  }
  // The first row is selected once the list is filled.
  EXPECT_EQ(List().CurrentRow(), 0);
  EXPECT_EQ(toolkit_.Text(kMainWindow),
            FinalCaption("Quillmarsh Ver." QLM_VERSION_TEXT, counts, std::to_string(sim::OnSalePaths(data).size())));

  // The free offers, in list order, in the one message of the load.
  const std::vector<ShownMessage> messages = toolkit_.inner.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "本店招待 [限时免费]");
  for (const sim::GeneratedOffer* offer : listed) {
    if (!offer->onTheHouse) continue;
    // Each free offer appears after a CRLF as its shown name followed by its item name in
    // parentheses.
    EXPECT_THAT(messages[0].text, HasSubstr("\r\n" + ShownName(*offer) + " (" + offer->itemName + ")"));
  }
}

TEST_F(CatalogueTest, QualificationRulesOnAHandMadeCatalogue) {
  SetUpState("英文", "US");
  // A purchasable offer is listed (A). An offer that is not purchasable is listed only as a
  // GAME_ROW_EDITION item (B) or an On the House offer (C), so D is out. The trial (E), the demo
  // (F), the id repeated in other letter case (a) and the lowercase "y" flag (I) are left out. An
  // odd type is listed as other (H).
  const std::vector<OfferSpec> offers = {
      {.id = "A", .name = "Bought"},
      {.id = "B", .purchasable = "N", .itemName = "GAME_ROW_EDITION", .name = "Row"},
      {.id = "C", .purchasable = "N", .itemName = "FREEBIE", .subType = "On the House", .name = "Free &amp; Fun"},
      {.id = "D", .purchasable = "N", .name = "Not for sale"},
      {.id = "E", .subType = "Limited Trial", .name = "Trial"},
      {.id = "F", .type = "DEMO", .name = "Demo"},
      {.id = "a", .type = "Bundle", .name = "Same id, other case"},
      {.id = "G", .type = "Subscription", .name = "Sub", .path = "/on/sale", .discount = "Y", .giftable = "Y"},
      {.id = "H", .type = "Mystery Box", .name = "Odd type"},
      {.id = "I", .purchasable = "y", .name = "Lower-case flag"},
  };
  server_->InjectFault(CataloguePath("US", "en_US"), Replace(sim::GzipBytes(CatalogueOf(offers))));
  // A single short page whose one path is G's, so the feed stops there and G alone is marked S.
  server_->InjectFault(PageTarget(0), Replace(R"({"games":{"numFound":1,"numVisible":1,"game":[{"path":"/on/sale"}]}})"));
  RunStartUp();

  // G comes first as the only S-marked row. The rest keep catalogue order.
  EXPECT_THAT(Column(0), ElementsAre("G", "A", "B", "C", "H"));
  EXPECT_THAT(Column(1), ElementsAre("订阅(DGS)", "本体", "本体", "本体", std::string(kOtherTypeName)));
  EXPECT_THAT(Column(3), ElementsAre("Sub", "Bought", "Row", "Free & Fun", "Odd type"));
  // The base games counted are A, B and C. H has no counter. The on-sale figure is the feed's
  // numFound of 1.
  EXPECT_EQ(toolkit_.Text(kMainWindow), "Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:3 DLC:0 同捆包:0 内购:0 订阅:1 正在打折:1");
  ASSERT_EQ(toolkit_.inner.Messages().size(), 1u);
  // "&amp;" in the display name is decoded to "&", both in the list and in the free-offer box.
  EXPECT_THAT(toolkit_.inner.Messages()[0].text,
              ::testing::StartsWith("当前本店招待游戏为:\r\n\r\nFree & Fun (FREEBIE)\r\n\r\n可通过括号内ID判断入库区域"));
}

TEST_F(CatalogueTest, FreeOfferBoxShowsItemNamesWithTheirEscapesDecoded) {
  SetUpState("英文", "US");
  const std::vector<OfferSpec> offers = {
      {.id = "FREE.1", .purchasable = "N", .itemName = R"(CAF\u00e9\u2122 \"NOIR\")", .subType = "On the House",
       .name = R"(Caf\u00e9 \"Noir\")"},
  };
  server_->InjectFault(CataloguePath("US", "en_US"), Replace(sim::GzipBytes(CatalogueOf(offers))));
  // Zero games gives one empty page, so the feed ends at once with a total of 0.
  ServeOnSaleGames(*server_, 0);
  RunStartUp();

  ASSERT_EQ(toolkit_.inner.Messages().size(), 1u);
  EXPECT_EQ(toolkit_.inner.Messages()[0].title, "本店招待 [限时免费]");
  // Every character kept, ™ too, as everywhere else.
  EXPECT_THAT(toolkit_.inner.Messages()[0].text,
              ::testing::StartsWith("当前本店招待游戏为:\r\n\r\nCafé \"Noir\" (CAFé™ \"NOIR\")\r\n\r\n"));
  EXPECT_THAT(toolkit_.inner.Messages()[0].text, Not(HasSubstr("\\")));
  // The free-offer box is only informative. The process is not asked to end.
  EXPECT_THAT(toolkit_.inner.EndRequests(), IsEmpty());
}

TEST_F(CatalogueTest, EmptyOffersArrayGivesAnEmptyListWithoutMessages) {
  SetUpState("英文", "US");
  server_->InjectFault(CataloguePath("US", "en_US"), Replace(sim::GzipBytes(R"({"offers":[]})")));
  ServeOnSaleGames(*server_, 0);
  // Not read: the download succeeds.
  WriteFileBytes(data_ / "origin_data.json", "{\"offers\":[");
  RunStartUp();
  EXPECT_EQ(ReadFileBytes(data_ / "origin_data.json"), "{\"offers\":[");
  EXPECT_EQ(List().RowCount(), 0);
  // With no rows, no row is selected and the current row reads -1.
  EXPECT_EQ(List().CurrentRow(), -1);
  EXPECT_THAT(toolkit_.inner.Messages(), IsEmpty());
  EXPECT_THAT(toolkit_.inner.EndRequests(), IsEmpty());
  // All counts are zero, and the on-sale figure is 0 from the empty feed page.
  EXPECT_EQ(toolkit_.Text(kMainWindow), "Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:0 DLC:0 同捆包:0 内购:0 订阅:0 正在打折:0");
  EXPECT_TRUE(toolkit_.IsEnabled(kMainWindow));
}

}  // namespace
}  // namespace qlm
