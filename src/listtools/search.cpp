#include "listtools/search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include "catalogue/game_list_fill.h"
#include "listtools/search_and_sort.h"
#include "listtools/text_forms.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

// The removals of the search, in the order they are made. The last is the
// left single quotation mark; the name sort removes the right one instead.
constexpr std::array<std::string_view, 8> kSearchRemovals = {" ", ":", "：", "《", "》", "-", "'", "‘"};

}  // namespace

std::string NormaliseSearchText(std::string_view text) { return RemoveEach(text, kSearchRemovals); }

bool ContainsIgnoringLatinCase(std::string_view haystack, std::string_view needle) {
  return FoldLatinCase(haystack).find(FoldLatinCase(needle)) != std::string::npos;
}

int CompareSearchKeys(const SortValue& first, const SortValue& second) {
  const auto key = [](const SortValue& value) -> std::int64_t {
    const std::int64_t* number = std::get_if<std::int64_t>(&value);
    const std::int64_t n = number != nullptr ? *number : 0;
    return n == 0 ? 1000 : n;
  };
  const std::int64_t difference = key(first) - key(second);
  return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

void SearchGames(ListToolsCache& cache, Toolkit& toolkit, int key) {
  if (key != kEnterKey) return;
  toolkit.ProcessPendingEvents();

  GameList& list = toolkit.List();
  SearchAndSortRequest request;
  request.query = toolkit.Text(kSearchBox);
  // Every row is deselected before the sort, and the matches are selected
  // once they stand at the top: the same outcome as selecting them first,
  // but the sort has no scattered selection to carry along, and the new one
  // is a single range.
  list.SetSelectedRows({});
  std::optional<ListOrder> order = SearchAndSort(cache, request, ReadListKeyColumns(list, request));
  if (!order) return;
  const int matches = order->matches;
  list.MakeRowVisible(0);
  ApplyListOrder(list, std::move(*order));
  if (matches > 0) {
    std::vector<int> top(static_cast<std::size_t>(matches));
    std::iota(top.begin(), top.end(), 0);
    list.SetSelectedRows(top);
  }
}

void SearchBoxFocusGained(Toolkit& toolkit) {
  if (toolkit.Text(kSearchBox) != kSearchHint) return;
  toolkit.SetText(kSearchBox, "");
  toolkit.SetTextColour(kSearchBox, kSearchTextColour);
}

void SearchBoxFocusLost(Toolkit& toolkit) {
  if (!toolkit.Text(kSearchBox).empty()) return;
  toolkit.SetText(kSearchBox, kSearchHint);
  toolkit.SetTextColour(kSearchBox, kHintColour);
}

}  // namespace qlm
