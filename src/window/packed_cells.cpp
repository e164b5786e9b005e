#include "window/packed_cells.h"

#include <algorithm>
#include <utility>

namespace qlm {

PackedCells::PackedCells(std::span<const std::string> texts) {
  const std::size_t used = std::min<std::size_t>(texts.size(), kGameListColumns);
  for (std::size_t column = 0; column < used; ++column) Write(static_cast<int>(column), std::string_view(texts[column]));
}

PackedCells::PackedCells(std::vector<std::string>&& texts) {
  const std::size_t used = std::min<std::size_t>(texts.size(), kGameListColumns);
  std::size_t filled = 0;
  for (std::size_t column = 0; column < used; ++column) filled += texts[column].empty() ? 0 : 1;
  texts_.reserve(filled);
  for (std::size_t column = 0; column < used; ++column) Write(static_cast<int>(column), std::move(texts[column]));
}

const std::string& PackedCells::Empty() {
  static const std::string empty;
  return empty;
}

template <typename Text>
void PackedCells::Write(int column, Text&& text) {
  if (!ValidColumn(column)) return;
  std::uint8_t& slot = slots_[static_cast<std::size_t>(column)];
  if (slot != 0) {
    texts_[slot - 1u] = std::forward<Text>(text);
  } else if (!text.empty()) {  // an empty cell that never held text needs no string
    // The new string is made before the old ones move, so `text` may even
    // be a view of another cell of this row.
    texts_.emplace_back(std::forward<Text>(text));
    slot = static_cast<std::uint8_t>(texts_.size());
  }
}

void PackedCells::Set(int column, std::string_view text) { Write(column, text); }

void PackedCells::Set(int column, std::string&& text) { Write(column, std::move(text)); }

std::vector<std::string> PackedCells::Texts() const {
  std::vector<std::string> texts(kGameListColumns);
  for (int column = 0; column < kGameListColumns; ++column) {
    const std::uint8_t slot = slots_[static_cast<std::size_t>(column)];
    if (slot != 0) texts[static_cast<std::size_t>(column)] = texts_[slot - 1u];
  }
  return texts;
}

}  // namespace qlm
