#pragma once
// The process-wide state: what the start-up learns (language, region, caption),
// what the catalogue load hands from one step to the next, and the objects the
// whole run shares. There is one AppState per process (or per test); it is
// created before the main window and handed by reference to the code that
// needs it. There are no globals.
//
// One writer per field, named at each field. Threads:
//  - Plain public fields are written before any worker exists, or only ever
//    touched by one worker, and are read after that without a lock. Starting
//    a thread orders the writes before it, so no lock is needed.
//  - Fields that cross threads while both sides run (the on-sale feed, whose
//    network part runs off the user-interface thread, and what the catalogue
//    worker leaves for the window: free-offer titles and type counts) sit
//    behind one small mutex and are reached only through the member
//    functions below, which copy in and out.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// Which of the five counters an offer type raises.
enum class TypeCounter { BaseGame = 0, Dlc = 1, Bundle = 2, InGameCurrency = 3, Subscription = 4 };

// TypeCounts: how many listed offers of each counted type, indexed by TypeCounter.
struct TypeCounts {
  std::array<int, 5> counts{};
  int operator[](TypeCounter which) const { return counts[static_cast<int>(which)]; }
  friend bool operator==(const TypeCounts&, const TypeCounts&) = default;
};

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
  // VersionText: the build's version ("1.3.9"). Writer: main window created.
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

  // --- Touched by one worker only. ---

  // CatalogueText: the catalogue JSON. Writer: the catalogue load (sets it);
  // FillGameList reads it and empties it. Both run on the catalogue worker.
  std::string catalogueText;

  // --- Process-wide objects. ---

  // The gzip codec, readied at start-up; used by the catalogue worker only.
  GzipCodec gzipCodec;

  // --- Shared between threads: behind the state's mutex. ---

  // OnSaleTotal: games.numFound of the last good page, "" before any.
  // Writer: FetchOnSaleList (may run off the user-interface thread).
  std::string OnSaleTotal() const;
  void SetOnSaleTotal(std::string_view total);

  // OnSalePaths: every on-sale store path followed by "\r\n", in page order.
  // Writer: FetchOnSaleList, which only appends.
  std::string OnSalePaths() const;
  void AppendOnSalePaths(std::string_view text);

  // OnTheHouseTitles: the free offers' texts, in list order; starts empty.
  // Writer: ParseCatalogue, which only appends.
  std::vector<std::string> OnTheHouseTitles() const;
  void AppendOnTheHouseTitle(std::string_view title);

  // TypeCounts: start at 0. Writer: ParseCatalogue, which only raises them.
  TypeCounts Counts() const;
  void RaiseTypeCount(TypeCounter which, int by = 1);

 private:
  mutable std::mutex mutex_;
  std::string onSaleTotal_;
  std::string onSalePaths_;
  std::vector<std::string> onTheHouseTitles_;
  TypeCounts typeCounts_;
};

}  // namespace qlm
