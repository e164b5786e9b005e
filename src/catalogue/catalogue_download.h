#pragma once
// The window's catalogue worker: runs the catalogue service (catalogue_load.h)
// for the chosen region and language and writes what it is told into the
// window: the captions, the local copy's notice, the rate panel loaded by the
// caller, the rows as they are parsed, then the list finished (FinishGameList)
// or the failure shown and the process ended.
#include <functional>
#include <string_view>
#include <thread>

#include "catalogue/catalogue_load.h"
#include "catalogue/game_list_fill.h"

namespace qlm {

class AppState;
class Toolkit;

inline constexpr std::string_view kDownloadCaption = "当前下载最新的商店数据...请稍候! - 下载速度取决于当前网络环境";
inline constexpr std::string_view kLoadingCaption = "当前正在加载数据...请稍候!";
inline constexpr std::string_view kLocalCopyTitle = "提示";
inline constexpr std::string_view kLocalCopyText = "最新商店数据加载失败,将使用本地数据";

// How the window's load went.
struct CatalogueLoadResult {
  // Where the text came from (also when it did not parse); Failed without one.
  CatalogueSource source = CatalogueSource::Failed;
  int status = 0;           // status of the download, 0 without an answer
  bool listFilled = false;  // the list was finished (false after any failure)
  OnSaleFeedResult onSale;  // the feed the rows were marked with
  CatalogueContents contents;  // what the parse found (empty after a failure)
};

// The body of the catalogue worker, on the calling thread. Reads
// state.chosenLanguage, state.regionCode, state.endpoints, state.network,
// state.dataFolder and state.captionBase, and decompresses with
// state.gzipCodec; `onSale` is the feed the first activation fetched. In
// order: the download caption; the download; on its failure the local copy
// with its notice, or, without one, the fatal message and
// toolkit.EndProcess(0) (and nothing more); the loading caption; the main
// window disabled; `loadRates` (the caller's loading of the rate panel from
// the settings file), when given; wait 500 ms; kParsingCaption; the rows and
// progress captions as they are parsed; then FinishGameList. A catalogue that
// does not parse (or memory running out) shows kParseFailureText titled
// kParseFailureTitle and asks EndProcess(0).
CatalogueLoadResult LoadCatalogueIntoWindow(AppState& state, Toolkit& toolkit, const FillOptions& fill = {},
                                            const std::function<void()>& loadRates = {},
                                            OnSaleFeedResult onSale = {});

// Starts the catalogue worker: a new thread running LoadCatalogueIntoWindow.
// The state and the toolkit must outlive it; the program detaches it, a test
// joins it.
std::thread StartCatalogueWorker(AppState& state, Toolkit& toolkit, FillOptions fill = {},
                                 std::function<void()> loadRates = {}, OnSaleFeedResult onSale = {});

}  // namespace qlm
