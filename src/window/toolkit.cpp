#include "window/toolkit.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace qlm {

void GameList::PostPackedRows(std::vector<PackedCells> rows) {
  std::vector<RowTexts> texts;
  texts.reserve(rows.size());
  for (const PackedCells& row : rows) texts.push_back(row.Texts());
  PostRows(std::move(texts));
}

std::vector<int> SortedRowOrder(std::span<const SortValue> values, const SortComparison& compare) {
  const int count = static_cast<int>(values.size());
  std::vector<int> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  if (count < 2 || !compare) return order;

  // Bottom-up merge sort over row indices. Every merge walks two runs with
  // plain bounds, so an inconsistent comparison can only give an odd order,
  // never a read past a run. Within a merge the left run's rows stand earlier
  // in the list, so they are the comparison's first argument; only a positive
  // answer lets the right (second) row overtake, which keeps ties in order.
  std::vector<int> merged(values.size());
  for (int width = 1; width < count; width *= 2) {
    for (int low = 0; low < count; low += 2 * width) {
      const int middle = std::min(low + width, count);
      const int high = std::min(low + 2 * width, count);
      int left = low, right = middle, out = low;
      while (left < middle && right < high) {
        const int first = order[static_cast<std::size_t>(left)];
        const int second = order[static_cast<std::size_t>(right)];
        if (compare(values[static_cast<std::size_t>(first)], values[static_cast<std::size_t>(second)]) > 0) {
          merged[static_cast<std::size_t>(out++)] = second;
          ++right;
        } else {
          merged[static_cast<std::size_t>(out++)] = first;
          ++left;
        }
      }
      while (left < middle) merged[static_cast<std::size_t>(out++)] = order[static_cast<std::size_t>(left++)];
      while (right < high) merged[static_cast<std::size_t>(out++)] = order[static_cast<std::size_t>(right++)];
    }
    order.swap(merged);
    if (width > count / 2) break;  // the next width would overflow for huge lists
  }
  return order;
}

}  // namespace qlm
