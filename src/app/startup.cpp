#include "app/startup.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>

#include "state/endpoint_settings.h"
#include "window/toolkit.h"
#include "window/window_layout.h"
#include "catalogue/catalogue_download.h"
#include "support/region_table.h"
#include "rates/rate_panel.h"
#include "support/http_request.h"
#include "support/ascii_text.h"

namespace qlm {

namespace {

// How long the user-interface thread sleeps between two rounds of event
// handling while a fetch runs beside it: short enough that typing and
// painting feel immediate, long enough not to spin.
constexpr auto kEventRoundInterval = std::chrono::milliseconds(10);

// 200 is the only answer that carries the notice.
constexpr std::int32_t kStatusOk = 200;

}  // namespace

std::unique_ptr<ProcessObjects> CreateProcessObjects(const std::filesystem::path& dataFolder,
                                                     std::vector<std::string>* warnings,
                                                     PriceHistoryOptions historyOptions) {
  auto objects = std::make_unique<ProcessObjects>();
  objects->state.gzipCodec.MapCodecLibrary();
  objects->state.dataFolder = dataFolder;
  objects->state.endpoints = ReadEndpointSettings(SettingsFilePath(dataFolder), warnings);
  objects->state.network = ReadNetworkSettings(SettingsFilePath(dataFolder), warnings);
  objects->history = std::make_unique<PriceHistory>(dataFolder, std::move(historyOptions));
  objects->prices.recorder = objects->history.get();
  objects->priceHistory = [history = objects->history.get()](std::string_view offerId) {
    return history->ObservationsIfIdle(offerId);
  };
  return objects;
}

std::function<void(const std::string& line)> LineLog(std::ostream& out, std::string prefix) {
  auto lock = std::make_shared<std::mutex>();
  return [&out, lock, prefix = std::move(prefix)](const std::string& line) {
    const std::string text = prefix + ": " + line + "\n";
    std::lock_guard guard(*lock);
    out << text << std::flush;
  };
}

std::string NoticeAddress(const EndpointSettings& endpoints) {
  const std::string_view maker = WithoutTrailingSlashes(endpoints.maker);
  if (maker.empty()) return {};
  return std::string(maker) + std::string(kNoticePath);
}

std::string FetchNotice(const EndpointSettings& endpoints, const NetworkSettings& network) {
  const std::string address = NoticeAddress(endpoints);
  if (address.empty()) return {};
  HttpRequest request(HttpSettingsFor(endpoints, network, RequestKind::Notice));
  CreateHttpRequest(request);
  request.Open("GET", address);
  request.Send();
  if (request.Status() != kStatusOk) return {};
  return request.ResponseText();
}

std::string NoticeMessage(std::string_view versionText, std::string_view notice) {
  if (notice.find(kNoticeMarker) == std::string_view::npos) return {};
  std::string message(kNoticeVersionPrefix);
  message += versionText;
  message += "\r\n\r\n";
  message += notice;
  return message;
}

void RunWhileHandlingEvents(Toolkit& toolkit, const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread worker([&] {
    work();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_one();
  });
  std::unique_lock lock(mutex);
  while (!ended.wait_for(lock, kEventRoundInterval, [&] { return done; })) {
    // Handle the events without holding the lock: a handler may run for a
    // while (a message box), and the worker must be able to finish meanwhile.
    lock.unlock();
    toolkit.ProcessPendingEvents();
    lock.lock();
  }
  lock.unlock();
  worker.join();
}

void OnMainWindowCreated(AppState& state, Toolkit& toolkit, HighlightTargets& highlightTargets,
                         const StartupServices& services) {
  // 1. Language and region.
  const ChooserOutcome chosen = toolkit.RunRegionChooser();
  state.chosenLanguage = chosen.language;
  state.chosenRegionName = chosen.regionName;

  // 2, 3. The version and the caption the final counts are written after.
  state.versionText = std::string(kVersionText);
  state.captionBase = toolkit.Text(kMainWindow) + state.versionText;

  // 4. Selection colours of the game list.
  InstallSelectionHighlight(highlightTargets, kMainWindow, kGameListName, kHighlightTextColour, kHighlightBackgroundColour, /*postUpdate=*/true);

  // 5. The maker's notice; with no "Maker" host there is nothing to ask.
  if (!state.endpoints.maker.empty()) {
    std::string notice;
    const EndpointSettings endpoints = state.endpoints;
    const NetworkSettings network = state.network;
    RunWhileHandlingEvents(toolkit, [&] {
      notice = services.fetchNotice ? services.fetchNotice(endpoints) : FetchNotice(endpoints, network);
    });
    const std::string message = NoticeMessage(state.versionText, notice);
    if (!message.empty()) toolkit.ShowMessage(message, kNoticeTitle);
  }

  // 6. To the front.
  toolkit.SetAlwaysOnTop(kMainWindow, true);
  toolkit.SetAlwaysOnTop(kMainWindow, false);

  // 7. The country code the catalogue is asked for.
  state.regionCode = RegionCodeForName(state.chosenRegionName);
}

CatalogueWorkerThread OnMainWindowFirstActivated(AppState& state, Toolkit& toolkit,
                                                 const StartupServices& services) {
  // 1. Let the window settle.
  toolkit.Wait(services.firstActivationWaitMs);

  // 2. The on-sale feed: its pages are fetched beside the event handling,
  // before the catalogue worker that reads them starts.
  toolkit.SetText(kMainWindow, kOnSaleCaption);
  OnSaleFeedResult feed;
  const EndpointSettings endpoints = state.endpoints;
  const HttpSettings settings = HttpSettingsFor(endpoints, state.network);
  RunWhileHandlingEvents(toolkit, [&] {
    feed = services.fetchOnSalePages ? services.fetchOnSalePages(endpoints)
                                     : FetchOnSalePages(endpoints.storeApi, settings);
  });

  // 3. The catalogue worker, handed the feed.
  CatalogueWorkerThread worker;
  worker.thread = std::thread([&state, &toolkit, load = services.loadCatalogue, fill = services.fill,
                               history = services.history, finished = worker.finished,
                               outcome = worker.outcome, feed = std::move(feed)]() mutable {
    if (load) {
      load(state, toolkit, std::move(feed));
    } else {
      *outcome = LoadCatalogueIntoWindow(
          state, toolkit, fill,
          [&state, &toolkit, history] {
            RatePanel(toolkit, SettingsFilePath(state.dataFolder)).LoadRates();
            if (history != nullptr) history->ShowRateProvenance(toolkit);
          },
          std::move(feed));
    }
    finished->store(true);
  });
  return worker;
}

}  // namespace qlm
