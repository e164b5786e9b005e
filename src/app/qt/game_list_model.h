#pragma once
// The rows of the game list "超级列表框1" for a QTableView: 32 cells of UTF-8
// text per row, kept byte for byte (QString exists only in data()), and a sort
// value per row that moves with it. Finding rows goes through the same index
// as the in-memory list, sorting through the same SortedRowOrder, so the two
// lists agree on every answer.
//
// Changes are reported in ranges: one beginInsertRows per batch of appended
// rows, one dataChanged per written range, and a sort is a layout change that
// moves every persistent index (the view's selection and current row) with its
// row. The model is never reset.
//
// Not thread-safe: it belongs to the user-interface thread like its view.
#include "window/game_list_find_index.h"
#include "window/toolkit.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

class GameListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Its columns are GameListColumn (window/game_list_column.h).
  // data() with RawTextRole gives a cell's bytes as a QByteArray, unconverted.
  static constexpr int RawTextRole = Qt::UserRole + 1;
  // data() with TrendRole gives a marked cell's CellTrend as an int; nothing
  // for a cell without an arrow.
  static constexpr int TrendRole = Qt::UserRole + 2;

  explicit GameListModel(QObject* parent = nullptr);
  ~GameListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Appends the rows; texts past the last column are ignored. Returns the
  // index of the first new row.
  int AppendRows(std::span<const RowTexts> rows);
  // The same, moving the texts out of `rows`.
  int AppendRows(std::vector<RowTexts>&& rows);
  int AppendRows(std::vector<PackedCells>&& rows);
  // "" outside the list.
  const std::string& Cell(int row, int column) const;
  RowTexts RowCells(int row) const;  // empty outside the list
  std::vector<std::string> ColumnTexts(int column) const;
  void SetCell(int row, int column, std::string_view text);
  void SetColumnTexts(int column, std::span<const std::string> texts);
  void SetCells(std::span<const CellUpdate> updates);
  // Marks cells: the colour is the ForegroundRole, the tooltip the
  // ToolTipRole (without one a cell's tooltip is its text), the arrow the
  // TrendRole. See toolkit.h.
  void SetCellHints(std::span<const CellHint> hints);
  // The list's find; see toolkit.h.
  int FindRow(int column, std::string_view text) const;

  SortValue RowSortValue(int row) const;
  void SetSortValue(int row, SortValue value);
  void SetSortValues(std::vector<SortValue> values);
  // Re-orders the rows by SortedRowOrder of their sort values; persistent
  // indexes (selection, current row) follow their rows.
  void SortRows(const SortComparison& compare);

 private:
  struct Row;

  bool ValidRow(int row) const { return row >= 0 && row < RowCount(); }
  // Writes without telling the views; true when the text changed.
  bool WriteCell(int row, int column, std::string_view text);
  // A span of rows is copied, a vector passed as an rvalue is moved from.
  template <typename Rows>
  int InsertRows(Rows&& rows);

  std::vector<std::unique_ptr<Row>> rows_;
  mutable GameListFindIndex findIndex_;
  std::array<QIcon, kGameListColumns> headerIcons_;
};

}  // namespace qlm
