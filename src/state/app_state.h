#pragma once
// The process-wide state: the settings and what the start-up learns
// (language, region, caption), and the objects the whole run shares. What
// one step of a load hands the next (the catalogue text, the on-sale feed,
// the counts) travels in the services' results, not here. There is one
// AppState per process (or per test); it is created before the main window
// and handed by reference to the code that needs it. There are no globals.
//
// One writer per field, named at each field. Every field is written before
// any worker exists and read after that without a lock: starting a thread
// orders the writes before it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/gzip_codec.h"
#include "support/http_request.h"

namespace qlm {

// Base URLs of the outside hosts (scheme, host, optional port), from the
// section "Endpoints" of "QLM.ini"; a key missing there keeps its default.
struct EndpointSettings {
  std::string storeApi = "https://api1.origin.com";    // StoreApi: catalogue, on-sale search, price service, probe
  std::string storeWeb = "https://www.origin.com";     // StoreWeb: store pages opened in the browser
  std::string rateProvider1 = "https://www.123cha.com";  // RateProvider1: "汇率接口:123CHA"
  std::string rateProvider2 = "http://qq.ip138.com";     // RateProvider2: "汇率接口:IP138"
  std::string maker;     // Maker: empty means no start-up notice is fetched
  std::string homePage;  // HomePage: empty means "关于" shows the About box
  std::string caFile;    // CaFile: an extra CA bundle (a test server's certificate); empty for none
};

// How the program uses the network, from the section "Network" of "QLM.ini".
struct NetworkSettings {
  // MaxParallelRequests: how many requests of one price query or rate fetch
  // may be in flight at once, 1 to 24; 1 asks one region after the other.
  int maxParallelRequests = 6;
  // MaxResponseBytes: the largest response body taken from any server; a
  // larger one is a failed transfer.
  std::uint64_t maxResponseBytes = HttpSettings::kDefaultMaxResponseBytes;
  // MaxCatalogueBytes: the largest catalogue text a download may decompress
  // to (about eight times the largest catalogue seen); beyond it the body
  // counts as one that does not decompress.
  std::uint64_t maxCatalogueBytes = GzipCodec::kDefaultOutputLimit;
  // The largest body of each kind of small answer, below MaxResponseBytes
  // (which still bounds them all): up to 24 of them may be in flight at
  // once, so each kind is bounded by what a real one needs.
  // MaxPriceAnswerBytes: a price answer (one for 300 offers is well under
  // 1 MiB).
  std::uint64_t maxPriceAnswerBytes = std::uint64_t{8} << 20;
  // MaxRatePageBytes: an exchange-rate page (the real ones are some 100 KiB).
  std::uint64_t maxRatePageBytes = std::uint64_t{4} << 20;
  // MaxNoticeBytes: the maker's notice, a few lines of text.
  std::uint64_t maxNoticeBytes = std::uint64_t{64} << 10;
  // TransferDeadlineSeconds: the longest one request may take, whatever the
  // server sends meanwhile.
  int transferDeadlineSeconds = 300;
  // QueryDeadlineSeconds: the longest a whole price query or rate fetch may
  // take; the regions or currencies not in by then count as failed.
  int queryDeadlineSeconds = 120;
  // Not from the file: told of every request that gets no answer and why
  // (see HttpSettings::failureLog). Writer: start-up; empty for none.
  std::function<void(const std::string& line)> failureLog;
  // Not from the file: see HttpSettings::progress. Writer: qlm; empty for none.
  std::function<void(std::uint64_t received, std::uint64_t expected)> progress;
};

// The value of the "Host" header for a base URL: its host, with ":port" when
// the URL names a port ("https://127.0.0.1:8443" gives "127.0.0.1:8443").
// Anything after the authority (path, query) is ignored; "" when there is no
// host.
std::string HostHeaderOf(std::string_view baseUrl);

class AppState {
 public:
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // --- Written on the user-interface thread before any worker starts. ---

  // ChosenLanguage: "繁中" or "英文"; empty when the chooser was closed
  // without a button. Writer: the region chooser's outcome (start-up).
  std::string chosenLanguage;
  // ChosenRegionName: the chooser name selected when the chooser went away.
  // Writer: the region chooser's outcome (start-up).
  std::string chosenRegionName;
  // RegionCode: RegionCodeForName(chosenRegionName). Writer: main window created.
  std::string regionCode;
  // VersionText: the build's version ("1.4.0"). Writer: main window created.
  std::string versionText;
  // CaptionBase: the layout's caption directly followed by versionText.
  // Writer: main window created.
  std::string captionBase;
  // The hosts. Writer: start-up, from "QLM.ini" (before the window is loaded).
  EndpointSettings endpoints;
  // The network settings. Writer: start-up, from "QLM.ini".
  NetworkSettings network;
  // The folder of "QLM.ini", "origin_data.json" and "out.xml": --data-dir or
  // the executable's folder. Writer: start-up.
  std::filesystem::path dataFolder;

  // --- Process-wide objects. ---

  // The gzip codec, readied at start-up; used by the catalogue worker only.
  GzipCodec gzipCodec;
};

}  // namespace qlm
