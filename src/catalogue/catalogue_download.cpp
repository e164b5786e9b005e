/*
 * Runs the catalogue load and turns its stage events into window actions: captions, the local
 * copy's notice, disabling the main window, the caller's rate loading and a short pause before
 * parsing. LoadUnguarded builds the request from the state and the rows already listed, then
 * either shows the failure or finishes the list with the parsed contents. LoadCatalogueIntoWindow
 * wraps it so that running out of memory is shown as an unparsable catalogue. StartCatalogueWorker
 * runs that wrapper on a new thread.
 */
#include "catalogue/catalogue_download.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "state/app_state.h"
#include "window/game_list_column.h"
#include "window/toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

constexpr int kWaitBeforeParsingMs = 500;  // lets the window repaint before the parse

CatalogueLoadResult LoadUnguarded(AppState& state, Toolkit& toolkit, const FillOptions& fill,
                                  const std::function<void()>& loadRates, OnSaleFeedResult onSale) {
  CatalogueRequest request;
  request.endpoints = state.endpoints;
  request.network = state.network;
  request.language = state.chosenLanguage;
  request.regionCode = state.regionCode;
  request.dataFolder = state.dataFolder;
  // A download that parses with at least one listed row then replaces the local copy.
  request.keepLocalCopy = true;
  // Assigning always fills request.onSale, so the load uses this feed and never fetches its own;
  // the OnSaleFeed stage is never told.
  request.onSale = std::move(onSale);
  request.codec = &state.gzipCodec;
  request.blocks = fill;
  // Rows standing in the list count as listed; only this worker adds rows.
  request.listedIds = toolkit.List().ColumnTexts(kColumnOfferId);

  // The handler captures by reference; LoadCatalogue calls it only while this frame lives.
  CatalogueEvents events = GameListEvents(toolkit);
  events.stage = [&](CatalogueStage stage) {
    switch (stage) {
      case CatalogueStage::OnSaleFeed:
        break;  // the feed is given
      case CatalogueStage::Download:
        toolkit.SetText(kMainWindow, kDownloadCaption);
        break;
      case CatalogueStage::LocalCopy:
        toolkit.ShowMessage(kLocalCopyText, kLocalCopyTitle);
        break;
      // The loading caption and disabling come before the rate panel and the pause; the parsing
      // caption only after them.
      case CatalogueStage::Parsing:
        toolkit.SetText(kMainWindow, kLoadingCaption);
        toolkit.SetEnabled(kMainWindow, false);
        if (loadRates) loadRates();
        toolkit.Wait(kWaitBeforeParsingMs);
        toolkit.SetText(kMainWindow, kParsingCaption);
        break;
    }
  };

  CatalogueLoadResult result;
  Expected<CatalogueLoad, CatalogueError> loaded = LoadCatalogue(std::move(request), events);
  // On failure the result keeps source and status, but listFilled stays false and contents empty.
  if (!loaded) {
    result.source = loaded.error().source;
    result.status = loaded.error().status;
    ShowCatalogueFailure(toolkit, loaded.error().failure);
    return result;
  }
  result.source = loaded->source;
  result.status = loaded->status;
  result.onSale = std::move(loaded->onSale);
  result.contents = std::move(loaded->contents);
  FinishGameList(toolkit, state.captionBase, result.contents, result.onSale.total);
  result.listFilled = true;
  return result;
}

}  // namespace

CatalogueLoadResult LoadCatalogueIntoWindow(AppState& state, Toolkit& toolkit, const FillOptions& fill,
                                            const std::function<void()>& loadRates, OnSaleFeedResult onSale) {
  // Only std::bad_alloc is caught; any other exception escapes, and on the worker thread that
  // calls std::terminate.
  try {
    return LoadUnguarded(state, toolkit, fill, loadRates, std::move(onSale));
  } catch (const std::bad_alloc&) {
    // Memory that ran out while the window took the rows: a load that
    // failed, not a crash, reported as one that does not parse.
  }
  ShowCatalogueFailure(toolkit, CatalogueFailure::Unparsable);
  // A default result: source Failed, status 0, listFilled false.
  return CatalogueLoadResult{};
}

std::thread StartCatalogueWorker(AppState& state, Toolkit& toolkit, FillOptions fill,
                                 std::function<void()> loadRates, OnSaleFeedResult onSale) {
  // State and toolkit are held by reference, the rest moved in; the load's result is discarded.
  return std::thread([&state, &toolkit, fill = std::move(fill), loadRates = std::move(loadRates),
                      onSale = std::move(onSale)]() mutable {
    LoadCatalogueIntoWindow(state, toolkit, fill, loadRates, std::move(onSale));
  });
}

}  // namespace qlm
