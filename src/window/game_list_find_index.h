#pragma once
// Finding a game-list row by a column's text without scanning the list.
//
// The index keeps, per column that has been searched, a hash from the cell's
// key (column 0: ASCII letters folded to lower case, as the list's own find
// compares them; other columns: the text itself) to the ordered set of rows
// holding it, and answers the set's smallest row, the first match. A column's
// index is built on the first find in it, kept up to date by every append and
// cell write its owner reports, and dropped by Clear(), which a sort calls
// because it moves every row; the next find builds it again. So loading the
// catalogue, which looks for each offer's identifier before adding it, costs
// O(log n) per look-up instead of a scan of all rows.
//
// Shared by the in-memory list and the Qt list model so that both find alike.
// Not thread-safe: the owner serialises the calls.
#include "window/toolkit.h"
#include "window/packed_cells.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

class GameListFindIndex {
 public:
  // The text of a cell of the owner's list; called only while a column's
  // index is being built.
  using CellReader = std::function<std::string_view(int row, int column)>;

  GameListFindIndex();
  ~GameListFindIndex();
  GameListFindIndex(const GameListFindIndex&) = delete;
  GameListFindIndex& operator=(const GameListFindIndex&) = delete;

  // The key a cell is filed and found under in `column`.
  static std::string Key(int column, std::string_view text);

  // The first row of `column` whose cell matches `text` by the column's rule,
  // -1 when none does or the column is outside the list. Builds the column's
  // index from `rowCount` rows read through `cell` when it has none.
  int Find(int column, std::string_view text, int rowCount, const CellReader& cell);

  // Row `row` was appended with `cells`.
  void RowAppended(int row, const PackedCells& cells);
  // The cell (row, column) is about to change from `oldText` to `newText`.
  void CellChanging(int row, int column, std::string_view oldText, std::string_view newText);
  // Forgets every index; for changes that move rows.
  void Clear();

 private:
  struct ColumnIndex;
  std::vector<std::unique_ptr<ColumnIndex>> columns_;
};

}  // namespace qlm
