#include "prices/price_query_window.h"

#include <memory>
#include <string>
#include <utility>

#include "prices/game_details.h"
#include "prices/price_query_failures.h"
#include "window/toolkit.h"
#include "window/window_layout.h"

namespace qlm {

WorkerThread StartPriceQuery(const AppState& state, PriceQueryContext& context, Toolkit& toolkit,
                             RunCancel* cancel) {
  GameList& list = toolkit.List();
  if (const std::optional<PriceQueryRefusal> refusal = CheckPriceQuery(ReadRateBoxes(toolkit), list.SelectedRows().size())) {
    toolkit.ShowMessage(RefusalText(*refusal), kPriceNoticeTitle);
    return {};
  }
  list.SetEnabled(false);
  // Taken now: a cancel asked before the worker runs stops it too.
  std::stop_token stop = cancel != nullptr ? cancel->Token() : std::stop_token();
  return WorkerThread([&state, &context, &toolkit, stop = std::move(stop), cancel] {
    PriceQueryWorker(state, context, toolkit, stop, cancel);
  });
}

void PriceQueryWorker(const AppState& state, PriceQueryContext& context, Toolkit& toolkit, std::stop_token stop,
                      RunCancel* cancel) {
  GameList& list = toolkit.List();
  PriceRun run;
  RunCancelShown cancelShown(cancel);
  // What the query could not answer, said in the label of each row it asked for.
  std::shared_ptr<PriceQueryShortfall> shortfall;
  {
    // The selection as it is now; kept for the whole run.
    const std::vector<int> rows = list.SelectedRows();
    PriceQueryRequest request;
    // Only the selected rows' ids: the list may hold tens of thousands.
    request.offerIds = list.CellTexts(kColumnOfferId, rows);
    request.endpoints = state.endpoints;
    request.network = state.network;
    request.stop = std::move(stop);
    // The rates as the boxes hold them once the answers are in: typed during the run counts.
    request.rates = [&toolkit] { return ReadRateBoxes(toolkit); };

    Expected<PriceQueryResult, PriceQueryRefusal> answered =
        RunPriceQuery(request, context.priceTable, context.queryRegion, [&](int region) {
          toolkit.SetText(kPriceLabel, QueryingText(RegionTable()[static_cast<std::size_t>(region - 1)].countryCode));
          if (context.regionProgress) context.regionProgress(region);
        });
    if (answered) {
      const PriceQueryResult& result = *answered;
      context.failedRegions = result.failures;
      if (!result.failures.empty()) {
        shortfall = std::make_shared<PriceQueryShortfall>(PriceQueryShortfall{result.failures, result.stopped});
      }
      DisplayMode mode = DisplayMode::RmbOnly;
      if (!rows.empty() && ReadDisplayMode(toolkit, mode)) {
        // Each row is matched by the offer it holds now (a sort may have moved it).
        const std::vector<std::string> ids = list.CellTexts(kColumnOfferId, rows);
        std::vector<CellUpdate> updates;
        updates.reserve(rows.size() * kRegionCount);
        for (std::size_t at = 0; at < rows.size(); ++at) {
          const int row = rows[at];
          const std::string& offerId = ids[at];
          // Also for a row that gets no cells: its blanks are this query's too.
          context.shown.SetShortfall(offerId, shortfall);
          ShownPrices shown{mode, {}};
          if (const OfferPrices* prices = result.Find(offerId)) {
            shown.regions = prices->regions;
          } else if (const PriceRecord* record = context.priceTable.Find(offerId)) {
            shown.regions = ConvertPrices(*record, result.rates).regions;
          } else {
            continue;
          }
          for (const RegionInfo& region : RegionTable()) {
            updates.push_back({row, PriceColumn(region.index),
                               PriceCellText(mode, shown.regions[static_cast<std::size_t>(region.index - 1)])});
          }
          context.shown.Show(offerId, shown);
          run.rows.push_back(row);
          run.rowOfferIds.push_back(offerId);
        }
        list.SetCells(updates);
      }
      if (context.recorder != nullptr) run.filed = FiledPrices(result);
    }
  }

  cancelShown.End();
  ShowSelectedGameDetails(toolkit, context.shown);
  list.SetEnabled(true);
  toolkit.SetFocus(kGameListName);
  // Last: the record may wait on a busy database, and nothing above waits for it.
  if (context.recorder != nullptr) context.recorder->RecordRun(run, toolkit);
  // A query that got nothing at all is said in a box: the rows show no news,
  // and a label is easily missed. One stopped by a person is not: they know.
  if (shortfall != nullptr && shortfall->NothingAnswered()) {
    toolkit.ShowMessage(NothingAnsweredText(*shortfall), kPriceNoticeTitle);
  }
}

}  // namespace qlm
