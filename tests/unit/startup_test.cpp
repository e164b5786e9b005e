// The start-up against the in-memory window: what the chooser leaves in the
// state, the caption base, the highlight, the notice, the order of the steps,
// and that the window's events go on being handled while the fetches run.
// The network is faked here; tests/gui/main_window_test.cpp runs the whole
// start-up in the real window against the store simulator.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window/memory_toolkit.h"
#include "window/window_layout.h"
#include "test_support.h"

namespace qlm {
namespace {

// Contains 版本, so a start-up that asks for it would show it; used to prove that without a maker
// host it is never even asked for.
constexpr std::string_view kNoticeWithVersion = "新版本 1.4.0 已发布\r\n请到主页下载";

// One AppState, in-memory window, highlight registry and canned notice shared per test; tests
// needing several independent start-ups build fresh state or toolkits inside.
class StartupTest : public ::testing::Test {
 protected:
  // Waits return at once but are still recorded, so a wait of 1000 can be checked without the test
  // taking a second.
  StartupTest() { ui.SetWaitsSkipped(true); }

  // Fakes that record that they ran; nothing reaches the network.
  StartupServices Fakes() {
    StartupServices services;
    // Captures this, so the notice is read when the fetch runs, after a test has set it, and each
    // call is counted.
    services.fetchNotice = [this](const EndpointSettings&) {
      ++noticeFetches;
      return notice;
    };
    // An empty feed and a loader that does nothing keep first activation off the network until a
    // test replaces them.
    services.fetchOnSalePages = [](const EndpointSettings&) { return OnSaleFeedResult{}; };
    services.loadCatalogue = [](AppState&, Toolkit&, OnSaleFeedResult) {};
    return services;
  }

  AppState state;
  MemoryToolkit ui;
  HighlightTargets highlights;
  std::string notice;
  int noticeFetches = 0;
};

// The queued outcome is {language, region name}; the name is looked up in a table, so 香港 gives HK.
TEST_F(StartupTest, ChooserButtonSetsLanguageRegionAndCode) {
  ui.SetNextChooserOutcome({"繁中", "香港"});
  OnMainWindowCreated(state, ui, highlights, Fakes());

  EXPECT_EQ(ui.ChoosersShown(), 1);
  EXPECT_EQ(state.chosenLanguage, "繁中");
  EXPECT_EQ(state.chosenRegionName, "香港");
  EXPECT_EQ(state.regionCode, "HK");
}

// With nothing queued the chooser closes without a button: the language stays empty while the
// region name and code come from its first region.
TEST_F(StartupTest, ChooserClosedWithoutButtonLeavesLanguageEmptyAndRegionShown) {
  // Nothing queued: the chooser is closed with its first region selected.
  OnMainWindowCreated(state, ui, highlights, Fakes());

  EXPECT_EQ(state.chosenLanguage, "");
  EXPECT_EQ(state.chosenRegionName, "台湾");
  EXPECT_EQ(state.regionCode, "TW");
}

// Near misses such as a trailing blank or an English name fall back to TW; a fresh AppState per
// round keeps the previous round's code from passing the check.
TEST_F(StartupTest, RegionCodeFallsBackToTaiwanForNamesOutsideTheTable) {
  for (const char* name : {"", "美元区", "香港 ", "Hong Kong"}) {
    AppState fresh;
    ui.SetNextChooserOutcome({"英文", name});
    OnMainWindowCreated(fresh, ui, highlights, Fakes());
    EXPECT_EQ(fresh.regionCode, "TW") << name;
  }
}

// captionBase joins prefix and version with no separator, yet the visible caption stays the bare
// prefix.
TEST_F(StartupTest, VersionAndCaptionBaseLeaveTheVisibleCaptionAlone) {
  OnMainWindowCreated(state, ui, highlights, Fakes());

  EXPECT_EQ(state.versionText, QLM_VERSION_TEXT);
  EXPECT_EQ(state.captionBase, "Quillmarsh Ver." QLM_VERSION_TEXT);  // no blank between them
  EXPECT_EQ(ui.Text(kMainWindow), "Quillmarsh Ver.");
}

// One highlight target, the game list with the two colours below, is installed once with an update
// posted; the window comes forward by always-on-top going on and then off, so it does not stay on
// top.
TEST_F(StartupTest, InstallsTheListHighlightOnceAndBringsTheWindowToTheFront) {
  bool repaintAsked = false;
  highlights.SetInstaller([&](const HighlightTarget&, bool postUpdate) { repaintAsked = postUpdate; });
  OnMainWindowCreated(state, ui, highlights, Fakes());

  const std::vector<HighlightTarget> expected{
      {std::string(kMainWindow), std::string(kGameListName), Rgb{255, 255, 255}, Rgb{235, 106, 56}}};
  EXPECT_EQ(highlights.Entries(), expected);
  EXPECT_EQ(highlights.Installations(), 1);
  EXPECT_TRUE(repaintAsked);

  const std::vector<std::pair<std::string, bool>> toFront{{std::string(kMainWindow), true},
                                                          {std::string(kMainWindow), false}};
  EXPECT_EQ(ui.AlwaysOnTopChanges(), toFront);
  EXPECT_FALSE(ui.IsAlwaysOnTop(kMainWindow));
}

// The maker host is empty by default, so no fetch is made and no box appears although a showable
// notice waits.
TEST_F(StartupTest, NoMakerHostMeansNoNoticeIsAskedFor) {
  notice = std::string(kNoticeWithVersion);
  OnMainWindowCreated(state, ui, highlights, Fakes());

  EXPECT_EQ(noticeFetches, 0);
  EXPECT_TRUE(ui.Messages().empty());
}

// A notice containing 版本 is shown verbatim, markup included, under the current-version line and
// two CRLFs; any other text, empty included, shows nothing.
TEST_F(StartupTest, NoticeIsShownOnlyWhenItNamesAVersion) {
  struct Case {
    std::string notice;
    std::optional<std::string> shown;
  };
  const std::vector<Case> cases = {
      {std::string(kNoticeWithVersion), "当前版本: " QLM_VERSION_TEXT "\r\n\r\n" + std::string(kNoticeWithVersion)},
      {"版本", "当前版本: " QLM_VERSION_TEXT "\r\n\r\n版本"},
      // Outside text goes into the box as it is; the box shows it as plain text.
      {"<b>版本</b> & more", "当前版本: " QLM_VERSION_TEXT "\r\n\r\n<b>版本</b> & more"},
      {"Nothing new today", std::nullopt},
      {"", std::nullopt},  // failed fetch
      {"版", std::nullopt},
  };
  for (const Case& c : cases) {
    // Fresh toolkit and state per case keep one case's messages out of the next; any non-empty
    // maker host makes start-up ask.
    MemoryToolkit fresh;
    AppState freshState;
    freshState.endpoints.maker = "http://127.0.0.1:1";
    notice = c.notice;
    OnMainWindowCreated(freshState, fresh, highlights, Fakes());
    const std::vector<ShownMessage> messages = fresh.Messages();
    if (c.shown) {
      ASSERT_EQ(messages.size(), 1u) << c.notice;
      EXPECT_EQ(messages[0], (ShownMessage{"Announcement", *c.shown}));
    } else {
      EXPECT_TRUE(messages.empty()) << c.notice;
    }
  }
}

// When the fetch runs, the chooser has been shown and the highlight installed, but the window is
// not yet raised and the region code is not yet stored, so that code is written only after the
// notice step.
TEST_F(StartupTest, NoticeComesAfterHighlightAndBeforeTheWindowComesToTheFront) {
  state.endpoints.maker = "http://127.0.0.1:1";
  StartupServices services = Fakes();
  std::thread::id fetchThread;
  services.fetchNotice = [&](const EndpointSettings&) {
    fetchThread = std::this_thread::get_id();
    EXPECT_EQ(ui.ChoosersShown(), 1);
    EXPECT_EQ(highlights.Installations(), 1);
    EXPECT_TRUE(ui.AlwaysOnTopChanges().empty());
    EXPECT_TRUE(state.regionCode.empty());
    return std::string();
  };
  // fetchThread is read as soon as the call returns, so this check relies on start-up waiting for
  // the fetch.
  OnMainWindowCreated(state, ui, highlights, services);
  // Fetched beside the user-interface thread, not on it.
  EXPECT_NE(fetchThread, std::this_thread::get_id());
}

// Empty without a maker host; otherwise one trailing slash is dropped before the fixed path, so
// both spellings give a single slash.
TEST(NoticeAddressTest, JoinsTheMakerHostAndThePath) {
  EndpointSettings endpoints;
  EXPECT_EQ(NoticeAddress(endpoints), "");
  endpoints.maker = "https://maker.example";
  EXPECT_EQ(NoticeAddress(endpoints), "https://maker.example/Tarnwick/QLMPatch.cfg");
  endpoints.maker = "http://127.0.0.1:8080/";
  EXPECT_EQ(NoticeAddress(endpoints), "http://127.0.0.1:8080/Tarnwick/QLMPatch.cfg");
}

TEST(NoticeAddressTest, FetchWithoutMakerAsksNothing) {
  EXPECT_EQ(FetchNotice(EndpointSettings{}), "");
}

// The waiting caption is set and a wait of 1000 comes before the feed; the feed runs off the
// calling thread, and its result is handed by value to the loader on the returned worker thread.
TEST_F(StartupTest, FirstActivationWaitsThenFeedThenCatalogueWorker) {
  state.endpoints.storeApi = "http://127.0.0.1:1";
  StartupServices services = Fakes();
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id feedThread;
  std::thread::id workerThread;
  OnSaleFeedResult feedSeenByWorker;
  std::vector<int> waitsBeforeFeed;
  services.fetchOnSalePages = [&](const EndpointSettings& endpoints) {
    feedThread = std::this_thread::get_id();
    waitsBeforeFeed = ui.Waits();
    EXPECT_EQ(endpoints.storeApi, "http://127.0.0.1:1");
    EXPECT_EQ(ui.Text(kMainWindow), "当前正在解析折扣数据...请稍候!");
    OnSaleFeedResult result;
    result.paths = "/a\r\n/b\r\n";
    result.total = "2";
    result.pagesRead = 1;
    return result;
  };
  services.loadCatalogue = [&](AppState&, Toolkit&, OnSaleFeedResult feed) {
    workerThread = std::this_thread::get_id();
    feedSeenByWorker = std::move(feed);
  };

  CatalogueWorkerThread worker = OnMainWindowFirstActivated(state, ui, services);
  ASSERT_TRUE(worker.thread.joinable());
  // Joining first is needed because the worker writes workerThread and feedSeenByWorker, and
  // Finished() is expected only after it has run.
  worker.thread.join();

  EXPECT_TRUE(worker.Finished());
  EXPECT_EQ(waitsBeforeFeed, std::vector<int>{1000});
  EXPECT_NE(feedThread, caller);
  EXPECT_NE(workerThread, caller);
  EXPECT_EQ(feedSeenByWorker.paths, "/a\r\n/b\r\n");
  EXPECT_EQ(feedSeenByWorker.total, "2");
}

// The fake feed waits, up to ten seconds, for three runs of pending events; if first activation
// blocked its thread, the count would never move and handledMeanwhile would stay false.
TEST_F(StartupTest, WindowEventsAreHandledWhileTheFeedRuns) {
  StartupServices services = Fakes();
  bool handledMeanwhile = false;
  services.fetchOnSalePages = [&](const EndpointSettings&) {
    // A slow feed: the user-interface thread must keep handling events.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ui.PendingEventRuns() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    handledMeanwhile = ui.PendingEventRuns() >= 3;
    return OnSaleFeedResult{};
  };
  CatalogueWorkerThread worker = OnMainWindowFirstActivated(state, ui, services);
  worker.thread.join();
  EXPECT_TRUE(handledMeanwhile);
}

// A feed stopped by HttpFailure still reaches the loader unchanged, with empty paths and total and
// the stop reason kept.
TEST_F(StartupTest, FailedFeedStillStartsTheCatalogue) {
  StartupServices services = Fakes();
  services.fetchOnSalePages = [](const EndpointSettings&) {
    OnSaleFeedResult result;
    result.stop = OnSaleStop::HttpFailure;
    return result;
  };
  bool loaded = false;
  OnSaleFeedResult feedSeenByWorker;
  services.loadCatalogue = [&](AppState&, Toolkit&, OnSaleFeedResult feed) {
    loaded = true;
    feedSeenByWorker = std::move(feed);
  };
  CatalogueWorkerThread worker = OnMainWindowFirstActivated(state, ui, services);
  worker.thread.join();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(feedSeenByWorker.paths, "");
  EXPECT_EQ(feedSeenByWorker.total, "");
  EXPECT_EQ(feedSeenByWorker.stop, OnSaleStop::HttpFailure);
}

// Maker loses its trailing slash, and StoreWeb's ftp scheme is refused with one warning while its
// default is kept; the codec is ready, the data folder is the given directory, and no highlight
// exists yet.
TEST(ProcessObjectsTest, ReadyCodecDataFolderAndEndpointsFromTheSettingsFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "QLM.ini",
                       "[EX]\r\nUSD=7.1\r\n[Endpoints]\r\nStoreApi=http://127.0.0.1:4321\r\n"
                       "Maker=http://127.0.0.1:4322/\r\nStoreWeb=ftp://nope\r\n");
  std::vector<std::string> warnings;
  std::unique_ptr<ProcessObjects> objects = CreateProcessObjects(dir.path(), &warnings);

  EXPECT_TRUE(objects->state.gzipCodec.IsReady());
  EXPECT_EQ(objects->state.dataFolder, dir.path());
  EXPECT_EQ(objects->state.endpoints.storeApi, "http://127.0.0.1:4321");
  EXPECT_EQ(objects->state.endpoints.maker, "http://127.0.0.1:4322");
  EXPECT_EQ(objects->state.endpoints.storeWeb, "https://www.origin.com");  // refused, default kept
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(objects->highlightTargets.Entries().empty());
}

// Without the file the built-in endpoints stay, the maker host empty, which is why start-up tests
// set one to reach the notice.
TEST(ProcessObjectsTest, MissingSettingsFileKeepsDefaults) {
  test::TempDir dir;
  std::unique_ptr<ProcessObjects> objects = CreateProcessObjects(dir.path());
  EXPECT_EQ(objects->state.endpoints.storeApi, "https://api1.origin.com");
  EXPECT_EQ(objects->state.endpoints.maker, "");
}

// Four threads write 200 lines each through one LineLog; every one of the 800 lines must arrive
// whole with the prefix and ': '.
TEST(LineLogTest, EachLineArrivesWholeWhateverThreadWritesIt) {
  std::ostringstream out;
  const auto log = LineLog(out, "quillmarsh");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log("GET https://store.example/" + std::to_string(t) + ": no answer");
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::istringstream lines(out.str());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(line.starts_with("quillmarsh: GET https://store.example/") && line.ends_with(": no answer")) << line;
  }
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace qlm
