#pragma once
// The catalogue worker: downloads the store's catalogue for the chosen region
// and language (gzip-compressed JSON), falls back on the local copy
// "origin_data.json" in the data folder when the download fails, lets the
// caller load the rate panel and hands over to FillGameList.
//
// The local copy is only ever read: a successful download neither reads nor
// writes it.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "catalogue/game_list_fill.h"

namespace qlm {

class AppState;
class Toolkit;

inline constexpr std::string_view kDownloadCaption = "当前下载最新的商店数据...请稍候! - 下载速度取决于当前网络环境";
inline constexpr std::string_view kLoadingCaption = "当前正在加载数据...请稍候!";
inline constexpr std::string_view kLocalCopyName = "origin_data.json";
inline constexpr std::string_view kDownloadFailedTitle = "错误";
inline constexpr std::string_view kDownloadFailedText = "商店数据加载失败,请重试!";
inline constexpr std::string_view kLocalCopyTitle = "提示";
inline constexpr std::string_view kLocalCopyText = "最新商店数据加载失败,将使用本地数据";
// The language whose catalogue has Traditional Chinese names; any other
// choice (also none) loads the English one.
inline constexpr std::string_view kTraditionalChinese = "繁中";

// Where the catalogue text came from, or that the process was asked to end.
enum class CatalogueSource {
  Download,   // status 200; the body decompressed
  LocalCopy,  // the download failed and "origin_data.json" was read
  Failed,     // the download failed without a local copy: fatal message, EndProcess(0);
              // or memory ran out: kParseFailureText, EndProcess(0)
};

struct CatalogueLoadResult {
  CatalogueSource source = CatalogueSource::Failed;
  int status = 0;           // status of the download, 0 without an answer
  bool listFilled = false;  // FillGameList ran to its end (false after a parse failure)
};

// The country code that goes into the catalogue's address: `regionCode` when
// it is one of the region table's country codes, else "TW", the code of an
// unknown region name. So no state or argument can put anything but two
// capital letters of the table into the address.
std::string_view CatalogueRegionCode(std::string_view regionCode);

// The catalogue's address on the store API `storeApiBase` for a language and
// region: "/supercat/CC/zh_TW/supercat-PCWIN_MAC-CC-zh_TW.json.gz" for
// "繁中", else "/supercat/CC/en_CC/supercat-PCWIN_MAC-CC-en_CC.json.gz".
std::string CatalogueAddress(std::string_view storeApiBase, std::string_view chosenLanguage,
                             std::string_view regionCode);

// The local copy in a data folder.
std::filesystem::path LocalCopyPath(const std::filesystem::path& dataFolder);

// The body of the catalogue worker, on the calling thread. Reads
// state.chosenLanguage, state.regionCode, state.endpoints and
// state.dataFolder; sets state.catalogueText for FillGameList. In order: the
// download caption; GET of the catalogue with the store's five headers; on
// status 200 the body decompressed with state.gzipCodec; otherwise the local
// copy with its notice, or, without one, the fatal message and
// toolkit.EndProcess(0) (and nothing more); the loading caption; the main
// window disabled; `loadRates` (the caller's loading of the rate panel from the
// settings file), when given; then FillGameList with `fill`. The request
// takes its limits from state.network, and a catalogue text that would
// exceed state.network.maxCatalogueBytes is one that does not decompress.
// Should memory run out on the way, the load ends as a parse failure
// (kParseFailureText titled kParseFailureTitle, EndProcess(0)).
CatalogueLoadResult LoadCatalogue(AppState& state, Toolkit& toolkit, const FillOptions& fill = {},
                                  const std::function<void()>& loadRates = {});

// Starts the catalogue worker: a new thread running LoadCatalogue. The state
// and the toolkit must outlive it; the program detaches it, a test joins it.
std::thread StartCatalogueWorker(AppState& state, Toolkit& toolkit, FillOptions fill = {},
                                 std::function<void()> loadRates = {});

}  // namespace qlm
