#pragma once
// The catalogue made into the game list "超级列表框1": the rows of the
// catalogue service (catalogue_load.h) appended as they come, then games on
// sale to the top, the counts in the caption, the window enabled again and
// the free offers announced.
//
// After loading, the list is the only store of the catalogue: every later
// handler reads and writes rows by their GameListColumn.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_load.h"
#include "catalogue/offer_rules.h"
#include "catalogue/on_sale_paths.h"
#include "window/toolkit.h"

namespace qlm {

// Texts shown while and after loading.
inline constexpr std::string_view kParsingCaption = "当前解析大量数据...请稍候!";
inline constexpr std::string_view kLoadingCaptionPrefix = "当前加载商店可购买项目...请稍候! - ";
inline constexpr std::string_view kParseFailureTitle = "发生错误";
inline constexpr std::string_view kParseFailureText = "数据解析失败!";
inline constexpr std::string_view kFreeOfferTitle = "本店招待 [限时免费]";
inline constexpr std::string_view kDownloadFailedTitle = "错误";
inline constexpr std::string_view kDownloadFailedText = "商店数据加载失败,请重试!";

// Sort value SortOnSaleFirst gives a row on sale ("S" in its type text).
inline constexpr int kOnSaleSortValue = 11;

// The catalogue text made into the list on the catalogue worker, as the
// start-up does once: wait 500 ms, caption kParsingCaption, the parse
// (ParseCatalogueText, its rows appended and its progress in the caption as
// they come), then FinishGameList. The rows standing in the list count as
// listed. Expects the main window disabled on entry and leaves it enabled.
// None when the catalogue could not be parsed: ShowCatalogueFailure was
// called and nothing else is done then.
std::optional<CatalogueContents> FillGameList(Toolkit& toolkit, std::string catalogueText,
                                              std::string_view captionBase, const OnSaleFeedResult& onSale = {},
                                              const FillOptions& options = {});

// What the window is told while parsing: the rows appended to the list (the
// block handed over, so the Qt list can insert it while the next block is
// parsed) and the progress in the caption (ProgressCaption).
CatalogueEvents GameListEvents(Toolkit& toolkit);

// The end of a load that listed `contents`: wait 500 ms, SortOnSaleFirst,
// select row 0 if any, the final caption (FinalCaption with the feed's
// total), enable the main window, then the free-offer message when there are
// free offers (FreeOfferMessage; blocks until dismissed).
void FinishGameList(Toolkit& toolkit, std::string_view captionBase, const CatalogueContents& contents,
                    std::string_view onSaleTotal);

// A load that failed: its message (kDownloadFailedText titled
// kDownloadFailedTitle without a catalogue, kParseFailureText titled
// kParseFailureTitle for one that does not parse), then EndProcess(0).
void ShowCatalogueFailure(Toolkit& toolkit, CatalogueFailure failure);

// Puts the rows whose type text (column 1) holds "S" above all others, each
// group in its former order: sort value kOnSaleSortValue or 0, then a list
// sort with CompareSortValues. Also used by the sort choice "按是否打折排序".
void SortOnSaleFirst(GameList& list);
// The sort values of that order, one per type text.
std::vector<SortValue> OnSaleSortValues(const std::vector<std::string>& types);

// The comparison of descending sorts: positive when `second` is the greater,
// negative when `first` is, 0 when equal. Integers compare as numbers, texts
// byte for byte; an integer counts as smaller than any text.
int CompareSortValues(const SortValue& first, const SortValue& second);

// --- The pieces, for the tests and for whoever shows the same texts. ---

// "当前加载商店可购买项目...请稍候! - " + p + "%", p = (visited - 1) / total
// x 100 rounded half away from zero to two places, shortest form ("0",
// "12.5", "33.33"). `visited` counts from 1.
std::string ProgressCaption(int visited, int total);

// captionBase + "  -  游戏本体:" + base games + " DLC:" + ... + " 正在打折:" + onSaleTotal.
std::string FinalCaption(std::string_view captionBase, const TypeCounts& counts, std::string_view onSaleTotal);

// The free-offer message text for the titles in order (non-empty list).
std::string FreeOfferMessage(const std::vector<std::string>& titles);

}  // namespace qlm
