/*
 * Holds the game list's rows for Qt's views: each row is a heap-allocated Row record (packed cell
 * texts, a sort value, sparse cell marks) kept in a vector, so a sort moves pointers and not
 * cells. Every cell write goes through WriteCell, which reports the old and the new text to
 * findIndex_ before the cell changes; the public setters then emit a single dataChanged for the
 * range that covers all cells that changed. Appends are added in one beginInsertRows/endInsertRows
 * batch and are registered with the find index one row at a time. SortRows takes the sort values
 * out, gets the order from SortedRowOrder, rebuilds the vector, moves persistent indexes to the
 * rows' new places and clears the find index. QStrings are made only in data() and headerData().
 */
#include "app/qt/game_list_model.h"

#include "window/game_list_columns.h"
#include "app/qt/header_icons.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <climits>

namespace qlm {

namespace {

bool ValidColumn(int column) { return column >= 0 && column < kGameListColumns; }

// A function-local static, so that Cell can return a reference that stays valid after the call for
// a cell outside the list.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

constexpr Qt::Alignment kLeftAligned = Qt::AlignLeft | Qt::AlignVCenter;

}  // namespace

// A new row's sort value is the int64 0, the same value RowSortValue gives for a row outside the
// list.
struct GameListModel::Row {
  PackedCells cells;
  SortValue sortValue{std::int64_t{0}};
  // Marked cells only, by column: few rows carry any.
  std::map<int, CellHint> hints;
};

// The icons are built once. A column whose headerIcon lies outside 0..kHeaderIconCount-1 (e.g. -1)
// keeps a null QIcon, which headerData reports as no decoration.
GameListModel::GameListModel(QObject* parent) : QAbstractTableModel(parent) {
  const std::array<QPixmap, kHeaderIconCount> icons = MakeHeaderIcons();
  const auto& columns = GameListHeadings();
  for (int column = 0; column < kGameListColumns; ++column) {
    const int icon = columns[static_cast<std::size_t>(column)].headerIcon;
    if (icon >= 0 && icon < kHeaderIconCount) {
      headerIcons_[static_cast<std::size_t>(column)] = QIcon(icons[static_cast<std::size_t>(icon)]);
    }
  }
}

GameListModel::~GameListModel() = default;

int GameListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int GameListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kGameListColumns; }

QVariant GameListModel::data(const QModelIndex& index, int role) const {
  // An invalid or out-of-range index gives an empty QVariant for every role.
  if (!index.isValid() || !ValidRow(index.row()) || !ValidColumn(index.column())) return {};
  const Row& row = *rows_[static_cast<std::size_t>(index.row())];
  const std::string& cell = row.cells[index.column()];
  const auto hint = row.hints.find(index.column());
  const CellHint* mark = hint != row.hints.end() ? &hint->second : nullptr;
  switch (role) {
    // A marked tooltip wins; otherwise this falls through to the display text, so by default a
    // cell's tooltip is its own text.
    case Qt::ToolTipRole:
      if (mark != nullptr && !mark->toolTip.empty()) {
        return QString::fromUtf8(mark->toolTip.data(), static_cast<qsizetype>(mark->toolTip.size()));
      }
      [[fallthrough]];
    case Qt::DisplayRole:
      return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
    case Qt::ForegroundRole:
      // The selection highlight's delegate paints selected rows in its own colours over this.
      if (mark != nullptr && mark->colour) return QBrush(QColor(mark->colour->red, mark->colour->green, mark->colour->blue));
      return {};
    case RawTextRole:
      // The raw role copies the bytes without decoding them as UTF-8.
      return QByteArray(cell.data(), static_cast<qsizetype>(cell.size()));
    case TrendRole:
      // No mark, or a mark whose trend is None, gives an empty QVariant and not 0.
      return mark != nullptr && mark->trend != CellTrend::None ? QVariant(static_cast<int>(mark->trend)) : QVariant();
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(kLeftAligned);
    default:
      return {};
  }
}

QVariant GameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The vertical header and sections outside the columns are left to the base class.
  if (orientation != Qt::Horizontal || !ValidColumn(section)) return QAbstractTableModel::headerData(section, orientation, role);
  const GameListHeading& column = GameListHeadings()[static_cast<std::size_t>(section)];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromUtf8(column.title.data(), static_cast<qsizetype>(column.title.size()));
    case Qt::DecorationRole: {
      const QIcon& icon = headerIcons_[static_cast<std::size_t>(section)];
      return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(kLeftAligned);
    default:
      return {};
  }
}

Qt::ItemFlags GameListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid cell can be selected but not edited; the model has no setData.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int GameListModel::AppendRows(std::span<const RowTexts> rows) { return InsertRows(rows); }

int GameListModel::AppendRows(std::vector<RowTexts>&& rows) { return InsertRows(std::move(rows)); }

int GameListModel::AppendRows(std::vector<PackedCells>&& rows) { return InsertRows(std::move(rows)); }

template <typename Rows>
int GameListModel::InsertRows(Rows&& rows) {
  // The row count before the insertion is also returned for empty input, so the caller always
  // learns where new rows start.
  const int first = RowCount();
  if (rows.empty()) return first;
  // A list never holds more rows than an int counts.
  const std::size_t room = static_cast<std::size_t>(INT_MAX) - rows_.size();
  const std::size_t count = std::min(rows.size(), room);
  if (count == 0) return first;
  // The last row is inclusive: three rows appended to 100 make rows 100..102.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
  // Grow geometrically: many small batches must not reallocate every time.
  const std::size_t needed = rows_.size() + count;
  // E.g. with a capacity of 1000 that is full, a batch of 10 reserves 2000 and not 1010.
  if (rows_.capacity() < needed) rows_.reserve(std::max(needed, 2 * rows_.capacity()));
  for (std::size_t i = 0; i < count; ++i) {
    auto& texts = rows[i];
    auto row = std::make_unique<Row>();
    // Rows handed over (texts or packed cells) are moved from; rows lent are copied.
    if constexpr (std::is_rvalue_reference_v<Rows&&>) {
      row->cells = PackedCells(std::move(texts));
    } else {
      row->cells = PackedCells(std::span<const std::string>(texts));
    }
    // The row's index is taken before push_back, when it equals rows_.size().
    findIndex_.RowAppended(static_cast<int>(rows_.size()), row->cells);
    rows_.push_back(std::move(row));
  }
  // The views hear of the whole batch once, only after every new row is in place.
  endInsertRows();
  return first;
}

const std::string& GameListModel::Cell(int row, int column) const {
  if (!ValidRow(row) || !ValidColumn(column)) return EmptyText();
  return rows_[static_cast<std::size_t>(row)]->cells[column];
}

RowTexts GameListModel::RowCells(int row) const {
  if (!ValidRow(row)) return {};
  return rows_[static_cast<std::size_t>(row)]->cells.Texts();
}

std::vector<std::string> GameListModel::ColumnTexts(int column) const {
  std::vector<std::string> texts;
  if (!ValidColumn(column)) return texts;
  texts.reserve(rows_.size());
  for (const auto& row : rows_) texts.push_back(row->cells[column]);
  return texts;
}

// Equal text returns false, leaves the find index alone and leads to no change report.
// CellChanging must run before Set, while cells[column] still holds the old text.
bool GameListModel::WriteCell(int row, int column, std::string_view text) {
  if (!ValidRow(row) || !ValidColumn(column)) return false;
  PackedCells& cells = rows_[static_cast<std::size_t>(row)]->cells;
  if (cells[column] == text) return false;
  findIndex_.CellChanging(row, column, cells[column], text);
  cells.Set(column, text);
  return true;
}

void GameListModel::SetCell(int row, int column, std::string_view text) {
  if (!WriteCell(row, column, text)) return;
  const QModelIndex changed = index(row, column);
  // The tooltip role is reported as well, because an unmarked cell's tooltip is its text.
  emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::ToolTipRole, RawTextRole});
}

void GameListModel::SetColumnTexts(int column, std::span<const std::string> texts) {
  if (!ValidColumn(column)) return;
  // Only the first min(texts, rows) rows are written; rows without a text keep theirs, and extra
  // texts are ignored.
  const int count = static_cast<int>(std::min(texts.size(), rows_.size()));
  int top = -1, bottom = -1;
  for (int row = 0; row < count; ++row) {
    if (!WriteCell(row, column, texts[static_cast<std::size_t>(row)])) continue;
    if (top < 0) top = row;
    bottom = row;
  }
  // The report spans the first to the last changed row, including unchanged rows in between; e.g.
  // changes in rows 2 and 9 give a single report for 2..9.
  if (top >= 0) emit dataChanged(index(top, column), index(bottom, column), {Qt::DisplayRole, Qt::ToolTipRole, RawTextRole});
}

void GameListModel::SetCells(std::span<const CellUpdate> updates) {
  // One change report for the rectangle around every cell that changed.
  int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
  for (const CellUpdate& update : updates) {
    if (!WriteCell(update.row, update.column, update.text)) continue;
    top = std::min(top, update.row);
    bottom = std::max(bottom, update.row);
    left = std::min(left, update.column);
    right = std::max(right, update.column);
  }
  if (bottom >= 0) emit dataChanged(index(top, left), index(bottom, right), {Qt::DisplayRole, Qt::ToolTipRole, RawTextRole});
}

void GameListModel::SetCellHints(std::span<const CellHint> hints) {
  int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
  for (const CellHint& hint : hints) {
    // Hints outside the list are skipped without a report.
    if (!ValidRow(hint.row) || !ValidColumn(hint.column)) continue;
    auto& marks = rows_[static_cast<std::size_t>(hint.row)]->hints;
    // A hint with no colour, tooltip or trend clears the cell's mark; if the cell had none,
    // nothing changed and nothing is reported.
    if (!hint.colour && hint.toolTip.empty() && hint.trend == CellTrend::None) {
      if (marks.erase(hint.column) == 0) continue;
    } else {
      // A new hint replaces the cell's whole earlier mark; its fields are not merged.
      marks[hint.column] = hint;
    }
    top = std::min(top, hint.row);
    bottom = std::max(bottom, hint.row);
    left = std::min(left, hint.column);
    right = std::max(right, hint.column);
  }
  if (bottom >= 0) emit dataChanged(index(top, left), index(bottom, right), {Qt::ForegroundRole, Qt::ToolTipRole, TrendRole});
}

int GameListModel::FindRow(int column, std::string_view text) const {
  // findIndex_ is mutable so that this const method can call Find on it; the lambda lets the index
  // read any cell by row and column.
  return findIndex_.Find(column, text, RowCount(), [this](int row, int c) {
    return std::string_view(rows_[static_cast<std::size_t>(row)]->cells[c]);
  });
}

SortValue GameListModel::RowSortValue(int row) const {
  if (!ValidRow(row)) return std::int64_t{0};
  return rows_[static_cast<std::size_t>(row)]->sortValue;
}

void GameListModel::SetSortValue(int row, SortValue value) {
  if (ValidRow(row)) rows_[static_cast<std::size_t>(row)]->sortValue = std::move(value);
}

// Values past the row count are dropped; rows past the end of `values` keep their old sort values.
void GameListModel::SetSortValues(std::vector<SortValue> values) {
  const std::size_t count = std::min(values.size(), rows_.size());
  for (std::size_t row = 0; row < count; ++row) rows_[row]->sortValue = std::move(values[row]);
}

void GameListModel::SortRows(const SortComparison& compare) {
  // The values are moved out for the sort and back with their rows.
  std::vector<SortValue> values;
  values.reserve(rows_.size());
  // Each row's sortValue stays moved-from until it is moved back, either below or in the rebuild
  // loop.
  for (const auto& row : rows_) values.push_back(std::move(row->sortValue));
  const std::vector<int> order = SortedRowOrder(values, compare);

  bool moved = false;
  // The scan stops at the first row whose place changes.
  for (std::size_t at = 0; at < order.size() && !moved; ++at) moved = order[at] != static_cast<int>(at);
  if (!moved) {
    // Order unchanged: the values go back to their rows, and the views hear nothing.
    for (std::size_t row = 0; row < rows_.size(); ++row) rows_[row]->sortValue = std::move(values[row]);
    return;
  }

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // newRowOf maps an old row to its new row: for order {2,0,1}, it is {1,2,0}.
  std::vector<int> newRowOf(order.size());
  std::vector<std::unique_ptr<Row>> sorted;
  sorted.reserve(rows_.size());
  for (std::size_t at = 0; at < order.size(); ++at) {
    const auto from = static_cast<std::size_t>(order[at]);
    newRowOf[from] = static_cast<int>(at);
    sorted.push_back(std::move(rows_[from]));
    sorted.back()->sortValue = std::move(values[from]);
  }
  rows_ = std::move(sorted);
  // The row numbers the find index holds are stale after the reorder, so it is cleared.
  findIndex_.Clear();

  // Selection and current row are persistent indexes: move each with its row.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& old : before) {
    // A persistent index on a row outside the list becomes invalid.
    after.push_back(ValidRow(old.row()) ? index(newRowOf[static_cast<std::size_t>(old.row())], old.column()) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  // The layout change ends only after every persistent index has been moved, so views never see
  // the rows without their selection.
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace qlm
