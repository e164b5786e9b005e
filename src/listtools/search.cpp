#include "listtools/search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include "catalogue/game_list_fill.h"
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
  const std::string query = toolkit.Text(kSearchBox);
  // Every row is deselected before the sort, and the matches are selected
  // once they stand at the top: the same outcome as selecting them first,
  // but the sort has no scattered selection to carry along, and the new one
  // is a single range.
  list.SetSelectedRows({});

  const std::vector<std::string> itemNames = list.ColumnTexts(kColumnItemName);
  const std::vector<std::string> displayNames = list.ColumnTexts(kColumnDisplayName);
  const std::size_t rows = std::min(itemNames.size(), displayNames.size());

  std::vector<std::string> keys(rows, std::to_string(kSearchMissKey));
  std::vector<SortValue> values(rows, SortValue(std::int64_t{kSearchMissKey}));
  int matches = 0;
  if (!query.empty()) {
    const std::string needle = FoldLatinCase(NormaliseSearchText(query));
    const std::string matchKey = std::to_string(kSearchMatchKey);
    std::string searchText;
    for (std::size_t row = 0; row < rows; ++row) {
      searchText.assign(itemNames[row]);
      searchText += displayNames[row];
      const ListToolsCache::SearchForms& forms = cache.SearchFormsOf(searchText);
      const bool match = forms.folded.find(needle) != std::string::npos ||
                         (!forms.foldedSimplified.empty() && forms.foldedSimplified.find(needle) != std::string::npos);
      if (!match) continue;
      keys[row] = matchKey;
      values[row] = std::int64_t{kSearchMatchKey};
      ++matches;
    }
  }

  list.SetColumnTexts(kColumnSearchKey, keys);
  list.SetSortValues(std::move(values));
  list.MakeRowVisible(0);
  list.SortRows(CompareSearchKeys);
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
