#pragma once
// The texts of one game-list row as both lists keep them. A catalogue row
// fills 7 of its kGameListColumns cells and a priced row a few more, so only
// the cells that hold text take a string: a row of 20,000 is a few hundred
// bytes instead of a kilobyte of empty strings, which makes a load fill less
// fresh memory and the list smaller for as long as it stands.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/game_list_column.h"

namespace qlm {

class PackedCells {
 public:
  PackedCells() = default;
  // The texts of columns 0, 1, ...: texts past the last column are dropped,
  // missing ones are empty. The rvalue form moves the texts in.
  explicit PackedCells(std::span<const std::string> texts);
  explicit PackedCells(std::vector<std::string>&& texts);

  // The text of a cell; empty for an empty cell or a column outside the list.
  const std::string& operator[](int column) const {
    const std::uint8_t slot = ValidColumn(column) ? slots_[static_cast<std::size_t>(column)] : 0;
    return slot == 0 ? Empty() : texts_[slot - 1u];
  }
  // Writes a cell (a column inside the list).
  void Set(int column, std::string_view text);
  void Set(int column, std::string&& text);
  void Set(int column, const char* text) { Set(column, std::string_view(text)); }
  // Room for texts in this many cells, so that filling them allocates once.
  void Reserve(std::size_t cells) { texts_.reserve(cells); }
  // All kGameListColumns texts.
  std::vector<std::string> Texts() const;

 private:
  static bool ValidColumn(int column) { return column >= 0 && column < kGameListColumns; }
  static const std::string& Empty();
  template <typename Text>
  void Write(int column, Text&& text);

  // 1 + the index of the column's text in texts_; 0: the cell is empty.
  std::array<std::uint8_t, kGameListColumns> slots_{};
  std::vector<std::string> texts_;
};

}  // namespace qlm
