#pragma once
// The on-sale feed: before the catalogue is loaded, the store's search service
// is asked page by page (30 games a page) which games are on sale; their store
// paths mark the listed offers with "S" and the service's total goes into the
// caption.
//
// Order of start-up: the feed must be complete before the catalogue is
// parsed, since parsing reads the paths. FetchOnSalePages touches neither the
// window nor any state, so the window runs it on a worker thread, keeps
// handling events, and hands the result to the catalogue worker; the
// catalogue service (catalogue_load.h) asks it itself when given none.
//
// Paging ends at the first page with fewer than 30 visible games, at the first
// answer that is not status 200 (no answer at all counts the same), at the
// first answer that is no usable JSON document, and, so that a faulty service
// cannot keep it going for ever, at the first page that brings no store path
// not seen on an earlier page, and after kMaxOnSalePages pages.
#include <string>
#include <string_view>
#include <vector>

#include "support/http_request.h"

namespace qlm {

class JsonDocument;

inline constexpr std::string_view kOnSaleCaption = "当前正在解析折扣数据...请稍候!";
// Games the service is asked for per page; a page showing fewer is the last.
inline constexpr int kOnSalePageSize = 30;
// 30,000 games: far beyond any real store's sale, and a bound on the time a
// service that always answers full pages of new paths can hold start-up.
inline constexpr int kMaxOnSalePages = 1000;

// Why the paging ended.
enum class OnSaleStop {
  LastPage,      // fewer than 30 visible games
  HttpFailure,   // no answer, or a status other than 200
  NotJson,       // the answer held no usable JSON document
  NothingNew,    // a full page whose paths had all been seen before
  PageLimit,     // kMaxOnSalePages pages read
};

struct OnSaleFeedResult {
  // OnSalePaths: each game's store path followed by "\r\n", page by page.
  std::string paths;
  // OnSaleTotal: games.numFound of the last page read successfully; "" when none was.
  std::string total;
  int pagesRequested = 0;
  int pagesRead = 0;
  OnSaleStop stop = OnSaleStop::LastPage;
};

// One page of the service as read from its answer.
struct OnSalePage {
  long long visible = 0;           // games.numVisible: its leading number, 0 when there is none
  std::string total;               // games.numFound
  std::vector<std::string> paths;  // games.game[k].path, in order
};

// Reads one answer of the service into `page`, loading it into `document`
// (one document is reused for every page). False when the text is no usable
// JSON document; `page` is then left empty.
bool ReadOnSalePage(JsonDocument& document, std::string_view text, OnSalePage& page);

// The address of the page starting at `start` on the store API `storeApiBase`
// (a base URL such as "https://api1.origin.com").
std::string OnSalePageAddress(std::string_view storeApiBase, int start);

// Asks the pages from the store API `storeApiBase` with one request object and
// one JSON document, on the calling thread; touches no window and no state.
// `maxPages` below 1 counts as 1.
OnSaleFeedResult FetchOnSalePages(std::string_view storeApiBase, const HttpSettings& settings = {},
                                  int maxPages = kMaxOnSalePages);

}  // namespace qlm
