#pragma once
// The start of the program up to the moment the catalogue worker begins: the
// process-wide objects, what runs while the main window is being created
// (region chooser, version and caption, selection highlight, the maker's
// notice, bringing the window to the front, the region code) and what runs
// when it is first activated (a one-second wait, the on-sale feed, the
// catalogue worker).
//
// Threads: OnMainWindowCreated and OnMainWindowFirstActivated run on the
// user-interface thread. The window stays painted and answers input
// throughout: the two network fetches made there (the notice and the on-sale
// pages) run on a short-lived thread of their own while the user-interface
// thread goes on handling window events (RunWhileHandlingEvents). Their order
// is kept: the on-sale feed is complete and stored before the catalogue
// worker starts, since parsing the catalogue reads its paths.
#include <atomic>
#include <iosfwd>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "app/selection_highlight.h"
#include "catalogue/catalogue_download.h"
#include "catalogue/game_list_fill.h"
#include "catalogue/on_sale_feed.h"
#include "history/price_history.h"
#include "prices/price_query_window.h"
#include "reports/export.h"
#include "reports/price_chart.h"
#include "listtools/list_tools_cache.h"

namespace qlm {

class Toolkit;

// The version comes from the build (the project version in CMakeLists.txt).
inline constexpr std::string_view kVersionText = QLM_VERSION_TEXT;
// The maker's notice on the "Maker" host; shown only when it names a version.
inline constexpr std::string_view kNoticePath = "/Tarnwick/QLMPatch.cfg";
inline constexpr std::string_view kNoticeMarker = "版本";
inline constexpr std::string_view kNoticeTitle = "Announcement";
inline constexpr std::string_view kNoticeVersionPrefix = "当前版本: ";
// How long the first activation lets the window settle before the feed.
inline constexpr int kFirstActivationWaitMs = 1000;

// The objects that live as long as the process. The state holds the gzip
// codec; the highlight table is the selection colours';
// `prices` holds the PriceTable and the query region of the price query;
// the list tools keep what they work out per name (user-interface thread only).
// `history` keeps the prices and rate saves in the data folder's database;
// it is the price query's recorder and the rate fetch's save observer.
struct ProcessObjects {
  AppState state;
  HighlightTargets highlightTargets;
  ListToolsCache listTools;
  PriceQueryContext prices;
  // What the price chart reads beside the price table: the history of an
  // offer (from `history`). Empty: the chart shows the current prices.
  PriceHistorySource priceHistory;
  std::unique_ptr<PriceHistory> history;
  // Gets a line for standard error when something fails that the window
  // only says in its own words (the watch list's database); may be empty.
  std::function<void(const std::string& line)> log;
};

// Creates the process-wide objects in start-up order: the gzip codec readied
// (MapCodecLibrary), the empty tables, the empty cookie jar. Also records
// `dataFolder` and reads the hosts from section "Endpoints" of its
// "QLM.ini" (missing file or keys keep the defaults; a refused value keeps
// its default and adds a line to `warnings`, when given).
// The history of the data folder is made here too, with `historyOptions`
// (its database is opened on first use, on a worker).
std::unique_ptr<ProcessObjects> CreateProcessObjects(const std::filesystem::path& dataFolder,
                                                     std::vector<std::string>* warnings = nullptr,
                                                     PriceHistoryOptions historyOptions = {});

// A NetworkSettings::failureLog that writes each line to `out` as
// "PREFIX: LINE" and a line break, one whole line at a time whichever thread
// calls it. `out` must outlive every copy of the function.
std::function<void(const std::string& line)> LineLog(std::ostream& out, std::string prefix);

// The address of the maker's notice; "" when no "Maker" host is set.
std::string NoticeAddress(const EndpointSettings& endpoints);

// The notice's text: a GET of NoticeAddress with the hosts' CA settings, the
// answer's body decoded by its charset (UTF-8 when it names none) up to the
// first zero character. "" when no "Maker" host is set, on any failure, and
// for a status other than 200 (an error page is no notice). The request
// takes its limits and failure log from `network`.
std::string FetchNotice(const EndpointSettings& endpoints, const NetworkSettings& network = {});

// The text of the "Announcement" box for `notice`, or "" when the notice
// does not contain "版本" and nothing is to be shown.
std::string NoticeMessage(std::string_view versionText, std::string_view notice);

// Runs `work` on a thread of its own and returns when it has ended; the
// calling thread handles pending window events meanwhile (every few
// milliseconds), so a window on it stays painted and answers input.
// `work` must not call the toolkit on the user-interface thread's behalf in a
// way that needs the caller to return first; toolkit calls from `work` are
// carried out by the event handling here.
void RunWhileHandlingEvents(Toolkit& toolkit, const std::function<void()>& work);

// Where the start-up gets what lies outside the window. Every member left
// empty uses the real thing: FetchNotice, FetchOnSalePages on the store API
// with the hosts' CA settings, and LoadCatalogue with `fill`. Tests put
// fakes here.
struct StartupServices {
  std::function<std::string(const EndpointSettings&)> fetchNotice;
  std::function<OnSaleFeedResult(const EndpointSettings&)> fetchOnSalePages;
  // Given the feed the first activation fetched.
  std::function<void(AppState&, Toolkit&, OnSaleFeedResult)> loadCatalogue;
  FillOptions fill;
  int firstActivationWaitMs = kFirstActivationWaitMs;
  // Shows the rate boxes' provenance once the real load has filled them; none: no tooltips.
  PriceHistory* history = nullptr;
};

// The catalogue worker as the first activation started it. The program
// detaches it (it runs until the process ends); a test waits for Finished()
// while the user-interface thread handles events, then joins.
struct CatalogueWorkerThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  // How the real load went; written before `finished` is set.
  std::shared_ptr<CatalogueLoadResult> outcome = std::make_shared<CatalogueLoadResult>();

  bool Finished() const { return finished && finished->load(); }
  // The load's outcome once Finished(), else nullptr.
  const CatalogueLoadResult* Outcome() const { return Finished() ? outcome.get() : nullptr; }
};

// The main window's "created" handler, before the window is shown, in order:
//  1. the region chooser, modal; its outcome becomes ChosenLanguage and
//     ChosenRegionName;
//  2. VersionText, the build's version;
//  3. CaptionBase: the window's caption followed directly by VersionText
//     (the visible caption is left as it is);
//  4. InstallSelectionHighlight for "超级列表框1" of the main window, white on
//     RGB(235,106,56), with a repaint;
//  5. the maker's notice, shown titled "Announcement" when it contains
//     "版本" (only when a "Maker" host is set);
//  6. always-on-top on and at once off again, bringing the window to the front;
//  7. RegionCode from ChosenRegionName ("TW" for none or an unknown one).
void OnMainWindowCreated(AppState& state, Toolkit& toolkit, HighlightTargets& highlightTargets,
                         const StartupServices& services = {});

// The main window's "first activated" handler, in order: a wait of one second
// that keeps handling window events; the on-sale feed (caption
// "当前正在解析折扣数据...请稍候!", the pages fetched beside the event
// handling, the result stored in the state); then the catalogue worker
// started on a new thread, which is handed back.
CatalogueWorkerThread OnMainWindowFirstActivated(AppState& state, Toolkit& toolkit,
                                                 const StartupServices& services = {});

}  // namespace qlm
