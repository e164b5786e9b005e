#pragma once
// The search and the four sorts as a service: from the list's columns they
// read (typed, in the list's order now) to the order the rows are put in,
// with no window. The handlers of the search box and the sort box
// (search.h, sorting.h) read the columns, call it and apply the answer with
// ApplyListOrder; the list's own stable sort then moves every row, its
// cells, selection and hints with it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listtools/list_tools_cache.h"
#include "listtools/sorting.h"
#include "window/toolkit.h"

namespace qlm {

// The columns the search and the sorts read, one text per row in the list's
// order. Only those the asked order reads need be filled: the search reads
// the two names, the release-date sort the dates, the sale-type and on-sale
// sorts the types, the name sort the display names.
struct ListKeyColumns {
  std::vector<std::string> types;         // kColumnType
  std::vector<std::string> itemNames;     // kColumnItemName
  std::vector<std::string> displayNames;  // kColumnDisplayName
  std::vector<std::string> releaseDates;  // kColumnReleaseDate
};

// What to put the list in order by.
struct SearchAndSortRequest {
  // Enter in the search box with this text; when set, `sort` is not looked at.
  std::optional<std::string> query;
  // The sort box's position; none (or a position outside SortOrder) sorts nothing.
  std::optional<int> sort;
};

struct ListOrder {
  // One key per row, and how two keys compare: the list's stable sort with
  // them gives the new order.
  std::vector<SortValue> values;
  SortComparison compare;
  // The search only: the text of column kColumnSearchKey for each row
  // ("1" matched, "999" not), and how many rows matched; they stand first
  // once sorted.
  std::optional<std::vector<std::string>> searchKeys;
  int matches = 0;
};

// The order of the request; none when nothing is to be sorted. `cache` keeps
// the names' worked-out forms between calls (user-interface thread only).
std::optional<ListOrder> SearchAndSort(ListToolsCache& cache, const SearchAndSortRequest& request,
                                       const ListKeyColumns& columns);

// The columns `request` reads, from the list.
ListKeyColumns ReadListKeyColumns(const GameList& list, const SearchAndSortRequest& request);

// Writes the search keys (when there are any) and sorts the list by `order`.
void ApplyListOrder(GameList& list, ListOrder order);

}  // namespace qlm
