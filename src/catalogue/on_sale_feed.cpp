/*
 * Fetches the store's on-sale search results page by page and gathers the listed games' store
 * paths. FetchOnSalePages reuses one request and one JSON document for every page. Each page's
 * address comes from OnSalePageAddress with a start offset, and its answer is read by
 * ReadOnSalePage. Each path is appended with "\r\n" and added to a seen set, and the loop records
 * why it stopped.
 */
#include "catalogue/on_sale_feed.h"

#include <cmath>
#include <string>
#include <unordered_set>

#include "state/endpoint_settings.h"
#include "support/json_document.h"
#include "support/number_text.h"
#include "support/store_api.h"

namespace qlm {

namespace {

// "games.numVisible" as an integer: its leading number, 0 when there is none.
long long VisibleCount(const JsonDocument& page) {
  const double value = ReadDecimalPrefix(page.FindView("games.numVisible"));
  // The bound keeps the cast to long long defined; NaN or infinity also yields 0.
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return 0;
  return static_cast<long long>(value);
}

}  // namespace

bool ReadOnSalePage(JsonDocument& document, std::string_view text, OnSalePage& page) {
  // Reset first, so a failed load leaves the page empty rather than holding the previous page's
  // paths.
  page = OnSalePage{};
  if (!document.LoadText(text)) return false;
  page.visible = VisibleCount(document);
  page.total = document.FindView("games.numFound");
  const std::int32_t games = document.MemberCount("games.game");
  for (std::int32_t k = 0; k < games; ++k) {
    page.paths.emplace_back(document.FindView("games.game[" + std::to_string(k) + "].path"));
  }
  return true;
}

std::string OnSalePageAddress(std::string_view storeApiBase, int start) {
  return StoreApiBase(storeApiBase) + "/xsearch/store/zh_tw/usa/products?searchTerm=&filterQuery=price%3Aon-sale&start=" +
         std::to_string(start) + "&rows=" + std::to_string(kOnSalePageSize);
}

OnSaleFeedResult FetchOnSalePages(std::string_view storeApiBase, const HttpSettings& settings, int maxPages) {
  OnSaleFeedResult result;
  if (maxPages < 1) maxPages = 1;

  HttpRequest request(settings);
  CreateHttpRequest(request);
  (void)request.IsCreated();  // a request that could not be made fails at Send like no answer
  JsonDocument document;
  OnSalePage page;
  const std::string host = HostHeaderOf(StoreApiBase(storeApiBase));
  std::unordered_set<std::string> seen;

  int start = 0;
  while (true) {
    request.Open("GET", OnSalePageAddress(storeApiBase, start));
    request.SetRequestHeader("Host", host);
    request.SetRequestHeader("User-Agent", kStoreUserAgent);
    request.SetRequestHeader("Accept", "*/*");
    request.SetRequestHeader("Connection", "keep-alive");
    // The offset advances before sending, so the pages start at 0, 30, 60 and so on.
    start += kOnSalePageSize;
    request.Send();
    ++result.pagesRequested;
    if (request.Status() != 200) {
      result.stop = OnSaleStop::HttpFailure;
      break;
    }
    if (!ReadOnSalePage(document, request.ResponseText(), page)) {
      result.stop = OnSaleStop::NotJson;
      break;
    }
    ++result.pagesRead;
    result.total = page.total;

    bool anyNew = false;
    for (const std::string& path : page.paths) {
      // A path seen before is still appended, so the text can hold duplicates; only the seen set
      // decides whether the page brought anything new.
      result.paths.append(path);
      result.paths.append("\r\n");
      if (seen.insert(path).second) anyNew = true;
    }

    // Any count other than 30 ends paging, whether it is 12 or more than 30.
    if (page.visible != kOnSalePageSize) {
      result.stop = OnSaleStop::LastPage;
      break;
    }
    if (!anyNew) {
      result.stop = OnSaleStop::NothingNew;
      break;
    }
    // This is checked only after a page has been read, so a maxPages of 1 requests exactly one
    // page.
    if (result.pagesRequested >= maxPages) {
      result.stop = OnSaleStop::PageLimit;
      break;
    }
  }
  return result;
}

}  // namespace qlm
