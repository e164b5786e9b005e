/*
 * Builds a ListOrder for the game list: per-row sort values, a comparator and, for a search, new
 * search-key texts. The caller reads columns with ReadListKeyColumns, passes them with the same
 * request to SearchAndSort, then hands the result to ApplyListOrder. A query takes precedence over
 * a sort index. Both functions must pick the same columns for each request, or SearchAndSort meets
 * empty vectors.
 */
#include "listtools/search_and_sort.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "catalogue/game_list_fill.h"
#include "listtools/search.h"
#include "listtools/text_forms.h"
#include "window/game_list_column.h"

namespace qlm {
namespace {

// Only rows present in both name columns are keyed. Every row starts as a miss, so an empty query
// leaves all at 999 with zero matches. Query "Half-Life" becomes "halflife", which is found in row
// text "Half-Life 2半条命2" once it is normalised and folded to "halflife2半条命2".
ListOrder SearchOrder(ListToolsCache& cache, const std::string& query, const ListKeyColumns& columns) {
  const std::size_t rows = std::min(columns.itemNames.size(), columns.displayNames.size());
  ListOrder order;
  std::vector<std::string> keys(rows, std::to_string(kSearchMissKey));
  order.values.assign(rows, SortValue(std::int64_t{kSearchMissKey}));
  if (!query.empty()) {
    const std::string needle = FoldLatinCase(NormaliseSearchText(query));
    const std::string matchKey = std::to_string(kSearchMatchKey);
    // The buffer is reused across rows, so the concatenation does not allocate anew for each row.
    std::string searchText;
    for (std::size_t row = 0; row < rows; ++row) {
      searchText.assign(columns.itemNames[row]);
      searchText += columns.displayNames[row];
      const ListToolsCache::SearchForms& forms = cache.SearchFormsOf(searchText);
      const bool match = forms.folded.find(needle) != std::string::npos ||
                         (!forms.foldedSimplified.empty() && forms.foldedSimplified.find(needle) != std::string::npos);
      if (!match) continue;
      keys[row] = matchKey;
      order.values[row] = std::int64_t{kSearchMatchKey};
      ++order.matches;
    }
  }
  order.searchKeys = std::move(keys);
  // With keys 1 and 999, CompareSearchKeys puts matches first.
  order.compare = CompareSearchKeys;
  return order;
}

}  // namespace

std::optional<ListOrder> SearchAndSort(ListToolsCache& cache, const SearchAndSortRequest& request,
                                       const ListKeyColumns& columns) {
  // A present query wins, even an empty one; the sort index is then ignored.
  if (request.query) return SearchOrder(cache, *request.query, columns);
  if (!request.sort) return std::nullopt;
  ListOrder order;
  switch (*request.sort) {
    case static_cast<int>(SortOrder::ReleaseDate):
      // The date as a number rather than its text: read once per row, not in every comparison.
      order.values.reserve(columns.releaseDates.size());
      for (const std::string& date : columns.releaseDates) order.values.emplace_back(ReleaseDateKey(date));
      order.compare = CompareSortValues;
      return order;
    case static_cast<int>(SortOrder::SaleType):
      order.values.reserve(columns.types.size());
      for (const std::string& type : columns.types) order.values.emplace_back(std::int64_t{SaleTypeKey(type)});
      order.compare = CompareSortValues;
      return order;
    case static_cast<int>(SortOrder::Name):
      order.values.reserve(columns.displayNames.size());
      for (const std::string& name : columns.displayNames) {
        order.values.emplace_back(std::int64_t{cache.NameSortKeyOf(name)});
      }
      // Lower key first: CompareSortValues puts the greater first, so its arguments are swapped.
      order.compare = [](const SortValue& first, const SortValue& second) { return CompareSortValues(second, first); };
      return order;
    case static_cast<int>(SortOrder::OnSale):
      order.values = OnSaleSortValues(columns.types);
      order.compare = CompareSortValues;
      return order;
    // An unknown sort index gives nullopt, so the caller leaves the list untouched.
    default:
      return std::nullopt;
  }
}

// Reads only the columns the chosen branch of SearchAndSort uses, one window crossing per column.
ListKeyColumns ReadListKeyColumns(const GameList& list, const SearchAndSortRequest& request) {
  ListKeyColumns columns;
  if (request.query) {
    columns.itemNames = list.ColumnTexts(kColumnItemName);
    columns.displayNames = list.ColumnTexts(kColumnDisplayName);
    return columns;
  }
  if (!request.sort) return columns;
  switch (*request.sort) {
    case static_cast<int>(SortOrder::ReleaseDate):
      columns.releaseDates = list.ColumnTexts(kColumnReleaseDate);
      break;
    case static_cast<int>(SortOrder::SaleType):
    // Both orders derive their values from the type column.
    case static_cast<int>(SortOrder::OnSale):
      columns.types = list.ColumnTexts(kColumnType);
      break;
    case static_cast<int>(SortOrder::Name):
      columns.displayNames = list.ColumnTexts(kColumnDisplayName);
      break;
    default:
      break;
  }
  return columns;
}

void ApplyListOrder(GameList& list, ListOrder order) {
  // The keys are indexed by the rows' current order, so they are written before the rows are
  // sorted.
  if (order.searchKeys) list.SetColumnTexts(kColumnSearchKey, *order.searchKeys);
  // Only the values are moved out; the comparator stays in `order` for the sort that follows.
  list.SetSortValues(std::move(order.values));
  list.SortRows(order.compare);
}

}  // namespace qlm
