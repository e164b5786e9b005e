#include "catalogue/catalogue_download.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include "state/app_state.h"
#include "state/endpoint_settings.h"
#include "window/toolkit.h"
#include "window/window_layout.h"
#include "support/region_table.h"
#include "support/file_system.h"
#include "support/http_request.h"
#include "support/store_api.h"

namespace qlm {

std::string_view CatalogueRegionCode(std::string_view regionCode) {
  const RegionInfo* region = RegionByCountry(regionCode);
  return (region != nullptr ? *region : RegionTable().front()).countryCode;  // "TW" for none
}

std::string CatalogueAddress(std::string_view storeApiBase, std::string_view chosenLanguage,
                             std::string_view regionCode) {
  const std::string cc(CatalogueRegionCode(regionCode));
  std::string address = StoreApiBase(storeApiBase);
  if (chosenLanguage == kTraditionalChinese) {
    address += "/supercat/" + cc + "/zh_TW/supercat-PCWIN_MAC-" + cc + "-zh_TW.json.gz";
  } else {
    address += "/supercat/" + cc + "/en_" + cc + "/supercat-PCWIN_MAC-" + cc + "-en_" + cc + ".json.gz";
  }
  return address;
}

std::filesystem::path LocalCopyPath(const std::filesystem::path& dataFolder) {
  return dataFolder / std::string(kLocalCopyName);
}

namespace {

CatalogueLoadResult LoadCatalogueUnguarded(AppState& state, Toolkit& toolkit, const FillOptions& fill,
                                           const std::function<void()>& loadRates) {
  CatalogueLoadResult result;

  HttpRequest request(HttpSettingsFor(state.endpoints, state.network));
  CreateHttpRequest(request);
  (void)request.IsCreated();  // a request that could not be made fails at Send like no answer

  toolkit.SetText(kMainWindow, kDownloadCaption);
  const std::string address = CatalogueAddress(state.endpoints.storeApi, state.chosenLanguage, state.regionCode);
  request.Open("GET", address);
  request.SetRequestHeader("Host", HostHeaderOf(StoreApiBase(state.endpoints.storeApi)));
  request.SetRequestHeader("User-Agent", kStoreUserAgent);
  request.SetRequestHeader("Accept", "*/*");
  request.SetRequestHeader("Accept-Encoding", "gzip,deflate");
  request.SetRequestHeader("Connection", "keep-alive");
  request.Send();
  result.status = request.Status();

  std::string text;
  if (result.status == 200) {
    bool complete = false;
    // A text beyond the limit counts as a body that does not decompress.
    state.gzipCodec.SetOutputLimit(
        static_cast<std::size_t>(std::min<std::uint64_t>(state.network.maxCatalogueBytes, SIZE_MAX)));
    text = state.gzipCodec.DecompressBytes(request.ResponseBody(), &complete);
    // A stream cut short or with a wrong trailer is a body that does not
    // decompress, like garbage: the parse then fails with its message.
    // Part of a catalogue must never pass for the whole one.
    if (!complete) text.clear();
    result.source = CatalogueSource::Download;
  } else {
    const std::filesystem::path localCopy = LocalCopyPath(state.dataFolder);
    std::error_code error;
    if (!std::filesystem::exists(localCopy, error)) {
      toolkit.ShowMessage(kDownloadFailedText, kDownloadFailedTitle);
      toolkit.EndProcess(0);
      result.source = CatalogueSource::Failed;
      return result;
    }
    toolkit.ShowMessage(kLocalCopyText, kLocalCopyTitle);
    text = ReadWholeFile(localCopy).value_or(std::string());  // unreadable: empty, which the parser reports
    result.source = CatalogueSource::LocalCopy;
  }
  // The compressed body is no longer needed; free it before the catalogue is parsed.
  request.Abort();
  // Taken as text, which ends at the first zero byte (a JSON text holds
  // none, so this is normally all of it).
  CutAtZeroByte(text);
  state.catalogueText = std::move(text);

  toolkit.SetText(kMainWindow, kLoadingCaption);
  toolkit.SetEnabled(kMainWindow, false);
  if (loadRates) loadRates();
  result.listFilled = FillGameList(state, toolkit, fill);
  return result;
}

}  // namespace

CatalogueLoadResult LoadCatalogue(AppState& state, Toolkit& toolkit, const FillOptions& fill,
                                  const std::function<void()>& loadRates) {
  try {
    return LoadCatalogueUnguarded(state, toolkit, fill, loadRates);
  } catch (const std::bad_alloc&) {
    // A catalogue too large for the memory left is a load that failed, not
    // a crash: reported as one that does not parse.
  }
  std::string().swap(state.catalogueText);
  toolkit.ShowMessage(kParseFailureText, kParseFailureTitle);
  toolkit.EndProcess(0);
  CatalogueLoadResult failed;
  failed.source = CatalogueSource::Failed;
  return failed;
}

std::thread StartCatalogueWorker(AppState& state, Toolkit& toolkit, FillOptions fill,
                                 std::function<void()> loadRates) {
  return std::thread([&state, &toolkit, fill = std::move(fill), loadRates = std::move(loadRates)] {
    LoadCatalogue(state, toolkit, fill, loadRates);
  });
}

}  // namespace qlm
