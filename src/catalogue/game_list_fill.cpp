/*
 * Fills the game list from a catalogue text. FillGameList gathers the offer ids already in the
 * list and runs ParseCatalogueText with GameListEvents, which posts row blocks to the list and
 * writes progress into the caption. It then hands the contents to FinishGameList, or to
 * ShowCatalogueFailure when the parse fails. FinishGameList sorts on-sale rows to the top, writes
 * the counts caption and enables the window before announcing free offers.
 */
#include "catalogue/game_list_fill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/number_text.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

constexpr int kWaitBetweenPhasesMs = 500;  // lets the window repaint between the phases

}  // namespace

std::string ProgressCaption(int visited, int total) {
  // visited counts from 1, so the first offer shows 0%. For example, visited 2 of total 8 gives
  // 1/8 × 100 = 12.5, printed "12.5". A total of 0 or less shows 0.
  const double share = total > 0 ? static_cast<double>(visited - 1) / static_cast<double>(total) * 100.0 : 0.0;
  std::string caption(kLoadingCaptionPrefix);
  caption += FormatG13(RoundHalfAway(share, 2));
  caption.push_back('%');
  return caption;
}

std::string FinalCaption(std::string_view captionBase, const TypeCounts& counts, std::string_view onSaleTotal) {
  std::string caption(captionBase);
  caption += "  -  游戏本体:" + std::to_string(counts[TypeCounter::BaseGame]);
  caption += " DLC:" + std::to_string(counts[TypeCounter::Dlc]);
  caption += " 同捆包:" + std::to_string(counts[TypeCounter::Bundle]);
  caption += " 内购:" + std::to_string(counts[TypeCounter::InGameCurrency]);
  caption += " 订阅:" + std::to_string(counts[TypeCounter::Subscription]);
  caption += " 正在打折:";
  caption += onSaleTotal;
  return caption;
}

std::string FreeOfferMessage(const std::vector<std::string>& titles) {
  std::string listed;
  for (const std::string& title : titles) {
    listed += "\r\n";
    listed += title;
  }
  // Each title is preceded by "\r\n" and the heading ends with "\r\n", so a blank line separates
  // the heading from the first title.
  return "当前本店招待游戏为:\r\n" + listed +
         "\r\n\r\n可通过括号内ID判断入库区域\r\n\r\n=================================\r\n\r\n类型说明: "
         "\r\n\r\nD: 当账户订阅Origin Access会员时可享受额外10%折扣\r\n\r\nG: 该游戏可以以礼物方式购买\r\n\r\nS: "
         "该游戏当前正在打折";
}

int CompareSortValues(const SortValue& first, const SortValue& second) {
  // A variant orders by alternative first (integers before texts), then by value.
  if (second > first) return 1;
  if (first > second) return -1;
  return 0;
}

std::vector<SortValue> OnSaleSortValues(const std::vector<std::string>& types) {
  std::vector<SortValue> values;
  values.reserve(types.size());
  for (const std::string& type : types) {
    // The type names hold no 'S', so only the on-sale marker sets kOnSaleSortValue (11). All other
    // rows get 0, and CompareSortValues ranks the larger value first.
    values.emplace_back(std::int64_t{type.find('S') != std::string::npos ? kOnSaleSortValue : 0});
  }
  return values;
}

void SortOnSaleFirst(GameList& list) {
  list.SetSortValues(OnSaleSortValues(list.ColumnTexts(kColumnType)));
  list.SortRows(CompareSortValues);
}

CatalogueEvents GameListEvents(Toolkit& toolkit) {
  CatalogueEvents events;
  events.progress = [&toolkit](int visited, int total) {
    toolkit.SetText(kMainWindow, ProgressCaption(visited, total));
  };
  // TakeRows moves the texts out and leaves the parser's block empty, so the rows are not copied.
  // The stage callback is left empty.
  events.rows = [&toolkit](CatalogueRows&& rows) { toolkit.List().PostPackedRows(rows.TakeRows()); };
  return events;
}

void ShowCatalogueFailure(Toolkit& toolkit, CatalogueFailure failure) {
  if (failure == CatalogueFailure::NoCatalogue) {
    toolkit.ShowMessage(kDownloadFailedText, kDownloadFailedTitle);
  } else {
    toolkit.ShowMessage(kParseFailureText, kParseFailureTitle);
  }
  // EndProcess follows the message, so a failed load ends the program with code 0.
  toolkit.EndProcess(0);
}

void FinishGameList(Toolkit& toolkit, std::string_view captionBase, const CatalogueContents& contents,
                    std::string_view onSaleTotal) {
  toolkit.Wait(kWaitBetweenPhasesMs);

  GameList& list = toolkit.List();
  SortOnSaleFirst(list);
  // After the sort, row 0 is the first on-sale row whenever any row is on sale.
  if (list.RowCount() > 0) list.SelectRow(0);

  toolkit.SetText(kMainWindow, FinalCaption(captionBase, contents.counts, onSaleTotal));
  toolkit.SetEnabled(kMainWindow, true);

  if (!contents.onTheHouseTitles.empty()) {
    toolkit.ShowMessage(FreeOfferMessage(contents.onTheHouseTitles), kFreeOfferTitle);
  }
}

std::optional<CatalogueContents> FillGameList(Toolkit& toolkit, std::string catalogueText,
                                              std::string_view captionBase, const OnSaleFeedResult& onSale,
                                              const FillOptions& options) {
  toolkit.Wait(kWaitBetweenPhasesMs);
  toolkit.SetText(kMainWindow, kParsingCaption);
  // The ids are copied into a local vector because CatalogueParseInput keeps only a span over them
  // and a view of onSale.paths. Both must stay alive until ParseCatalogueText returns.
  const std::vector<std::string> listedIds = toolkit.List().ColumnTexts(kColumnOfferId);
  Expected<CatalogueContents, CatalogueFailure> parsed = ParseCatalogueText(
      std::move(catalogueText), CatalogueParseInput{onSale.paths, listedIds, options}, GameListEvents(toolkit));
  if (!parsed) {
    ShowCatalogueFailure(toolkit, parsed.error());
    return std::nullopt;
  }
  FinishGameList(toolkit, captionBase, *parsed, onSale.total);
  return std::move(*parsed);
}

}  // namespace qlm
