#pragma once
// The catalogue made into the game list "超级列表框1": one row per purchasable
// offer, then games on sale to the top, the counts in the caption, the window
// enabled again and the free offers announced.
//
// After loading, the list is the only store of the catalogue: every later
// handler reads and writes rows by the column numbers below.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/offer_rules.h"
#include "catalogue/on_sale_paths.h"
#include "state/app_state.h"
#include "window/toolkit.h"

namespace qlm {

// Texts shown while and after loading.
inline constexpr std::string_view kParsingCaption = "当前解析大量数据...请稍候!";
inline constexpr std::string_view kLoadingCaptionPrefix = "当前加载商店可购买项目...请稍候! - ";
inline constexpr std::string_view kParseFailureTitle = "发生错误";
inline constexpr std::string_view kParseFailureText = "数据解析失败!";
inline constexpr std::string_view kFreeOfferTitle = "本店招待 [限时免费]";

// Sort value SortOnSaleFirst gives a row on sale ("S" in its type text).
inline constexpr int kOnSaleSortValue = 11;

// How often the list and the caption are brought up to date while parsing.
// Rows are appended in batches and the progress caption is coalesced: both
// are written when `refreshInterval` has passed since the last write (or when
// `maxBatchRows` rows are waiting), and the last progress caption and the
// last rows are always written. An interval of 0 writes every caption, for
// tests that follow the progress step by step.
struct FillOptions {
  std::chrono::milliseconds refreshInterval{40};  // at most 25 refreshes a second
  int maxBatchRows = 512;
};

// Fills the list from state.catalogueText on the catalogue worker, as the
// start-up does once: wait 500 ms, caption kParsingCaption, ParseCatalogue,
// wait 500 ms, SortOnSaleFirst, select row 0 if any, the final caption
// (FinalCaption), enable the main window, then the free-offer message when
// there are free offers (FreeOfferMessage; blocks until dismissed).
// Expects the main window disabled on entry and leaves it enabled.
// Answers false when the catalogue could not be parsed: the failure message
// was shown and toolkit.EndProcess(0) asked for; nothing else is done then.
bool FillGameList(AppState& state, Toolkit& toolkit, const FillOptions& options = {});

// Appends one row per listed offer of state.catalogueText to the list, raises
// the type counters, collects the free-offer titles, shows the progress in
// the caption, and empties state.catalogueText. When the text holds no usable
// JSON document, or one without a closed "offers" array (a text cut short,
// stray bytes, "offers" missing or not an array), it shows kParseFailureText
// titled kParseFailureTitle, asks toolkit.EndProcess(0) and answers false.
// A closed empty array is an empty catalogue, not a failure.
bool ParseCatalogue(AppState& state, Toolkit& toolkit, const FillOptions& options = {});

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
