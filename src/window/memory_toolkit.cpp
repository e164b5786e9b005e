/*
 * Keeps a window and its game list entirely in memory so the program can be driven and inspected
 * without a screen. MemoryGameList stores each row as packed cells plus a sort value, a selection
 * flag and sparse hints, all under its own mutex. It reports every append and cell write to a
 * GameListFindIndex so that FindRow stays indexed. MemoryToolkit builds a Control for each entry
 * of MainWindowLayout() and answers the Toolkit calls from them. It records messages, dialogs and
 * waits in lists a test can read, and hands out queued answers in the order they were queued.
 * Simulated input goes through TakesInput, and Raise calls the handler outside the lock because
 * the handler calls back into the toolkit.
 */
#include "window/memory_toolkit.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>
#include <chrono>
#include <thread>

namespace qlm {

namespace {

bool ValidColumn(int column) { return column >= 0 && column < kGameListColumns; }

}  // namespace

// ---------------------------------------------------------------------------
// MemoryGameList

struct MemoryGameList::Row {
  PackedCells cells;
  // A row whose value was never set holds the integer 0.
  SortValue sortValue{std::int64_t{0}};
  bool selected = false;
  // Marked cells only, by column: few rows carry any.
  std::map<int, CellHint> hints;
};

MemoryGameList::MemoryGameList() = default;

// Reads rows_ unlocked. Every caller shown here holds mutex_.
bool MemoryGameList::ValidRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
MemoryGameList::~MemoryGameList() = default;

int MemoryGameList::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

// Only column 0 receives text. The find index is still told, so a column already indexed files the
// new row under its empty cell.
int MemoryGameList::AppendRow(std::string_view column0) {
  std::lock_guard lock(mutex_);
  const int row = static_cast<int>(rows_.size());
  rows_.push_back(std::make_unique<Row>());
  rows_.back()->cells.Set(kColumnOfferId, column0);
  findIndex_.RowAppended(row, rows_.back()->cells);
  return row;
}

template <typename Rows>
int MemoryGameList::AppendRowsLocked(Rows&& rows) {
  const int first = static_cast<int>(rows_.size());
  // Grow geometrically: many small batches must not reallocate every time.
  const std::size_t needed = rows_.size() + rows.size();
  // Example: with 100 rows and capacity 100, adding 3 reserves max(103, 200) = 200, so the next
  // batches do not reallocate.
  if (rows_.capacity() < needed) rows_.reserve(std::max(needed, 2 * rows_.capacity()));
  for (auto& texts : rows) {
    const int row = static_cast<int>(rows_.size());
    rows_.push_back(std::make_unique<Row>());
    // Rows handed over (texts or packed cells) are moved from; rows lent are copied.
    if constexpr (std::is_rvalue_reference_v<Rows&&>) {
      rows_.back()->cells = PackedCells(std::move(texts));
    } else {
      rows_.back()->cells = PackedCells(std::span<const std::string>(texts));
    }
    findIndex_.RowAppended(row, rows_.back()->cells);
  }
  return first;
}

int MemoryGameList::AppendRows(std::span<const RowTexts> rows) {
  std::lock_guard lock(mutex_);
  return AppendRowsLocked(rows);
}

// Like AppendRows, but takes the rows over and moves their texts instead of copying them.
void MemoryGameList::PostRows(std::vector<RowTexts> rows) {
  std::lock_guard lock(mutex_);
  AppendRowsLocked(std::move(rows));
}

void MemoryGameList::PostPackedRows(std::vector<PackedCells> rows) {
  std::lock_guard lock(mutex_);
  AppendRowsLocked(std::move(rows));
}

// A row or column out of range reads as an empty string, which looks the same as an empty cell.
std::string MemoryGameList::CellText(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (!ValidRow(row) || !ValidColumn(column)) return {};
  return rows_[static_cast<std::size_t>(row)]->cells[column];
}

void MemoryGameList::SetCellText(int row, int column, std::string_view text) {
  std::lock_guard lock(mutex_);
  WriteCellLocked(row, column, text);
}

RowTexts MemoryGameList::RowCells(int row) const {
  std::lock_guard lock(mutex_);
  if (!ValidRow(row)) return {};
  return rows_[static_cast<std::size_t>(row)]->cells.Texts();
}

std::vector<std::string> MemoryGameList::ColumnTexts(int column) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  if (!ValidColumn(column)) return texts;
  texts.reserve(rows_.size());
  for (const auto& row : rows_) texts.push_back(row->cells[column]);
  return texts;
}

// The answer keeps one entry per requested row, in request order. Rows out of range stay empty.
std::vector<std::string> MemoryGameList::CellTexts(int column, std::span<const int> rows) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts(rows.size());
  if (!ValidColumn(column)) return texts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (ValidRow(rows[i])) texts[i] = rows_[static_cast<std::size_t>(rows[i])]->cells[column];
  }
  return texts;
}

// Writes the first min(texts, rows) cells. Five texts for three rows write three cells. Each write
// goes through WriteCellLocked, so the index follows.
void MemoryGameList::SetColumnTexts(int column, std::span<const std::string> texts) {
  std::lock_guard lock(mutex_);
  if (!ValidColumn(column)) return;
  const std::size_t count = std::min(texts.size(), rows_.size());
  for (std::size_t row = 0; row < count; ++row) WriteCellLocked(static_cast<int>(row), column, texts[row]);
}

void MemoryGameList::SetCells(std::span<const CellUpdate> updates) {
  std::lock_guard lock(mutex_);
  for (const CellUpdate& update : updates) WriteCellLocked(update.row, update.column, update.text);
}

void MemoryGameList::SetCellHints(std::span<const CellHint> hints) {
  std::lock_guard lock(mutex_);
  for (const CellHint& hint : hints) {
    if (!ValidRow(hint.row) || !ValidColumn(hint.column)) continue;
    auto& marks = rows_[static_cast<std::size_t>(hint.row)]->hints;
    // A hint with no colour, no tool tip and no trend removes the cell's mark instead of storing
    // an empty one.
    if (!hint.colour && hint.toolTip.empty() && hint.trend == CellTrend::None) {
      marks.erase(hint.column);
    } else {
      marks[hint.column] = hint;
    }
  }
}

// Without a mark, the answer is a blank hint that still carries the requested row and column. An
// unknown column just finds nothing in the map.
CellHint MemoryGameList::HintOf(int row, int column) const {
  std::lock_guard lock(mutex_);
  CellHint hint{row, column, std::nullopt, {}};
  if (!ValidRow(row)) return hint;
  const auto& marks = rows_[static_cast<std::size_t>(row)]->hints;
  if (const auto found = marks.find(column); found != marks.end()) {
    hint.colour = found->second.colour;
    hint.toolTip = found->second.toolTip;
    hint.trend = found->second.trend;
  }
  return hint;
}

int MemoryGameList::FindRow(int column, std::string_view text) const {
  std::lock_guard lock(mutex_);
  // The reader runs only while Find builds a column under this lock, and only for rows below
  // rows_.size(), so each index it gets is valid.
  return findIndex_.Find(column, text, static_cast<int>(rows_.size()), [this](int row, int c) {
    return std::string_view(rows_[static_cast<std::size_t>(row)]->cells[c]);
  });
}

std::vector<int> MemoryGameList::SelectedRows() const {
  std::lock_guard lock(mutex_);
  std::vector<int> selected;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row]->selected) selected.push_back(static_cast<int>(row));
  }
  return selected;
}

bool MemoryGameList::IsRowSelected(int row) const {
  std::lock_guard lock(mutex_);
  return ValidRow(row) && rows_[static_cast<std::size_t>(row)]->selected;
}

// The selection changes under the lock. The observer is told only after the lock is released, so
// it can call back into the list.
void MemoryGameList::SelectRow(int row) {
  std::optional<int> told;
  {
    std::lock_guard lock(mutex_);
    if (ValidRow(row)) rows_[static_cast<std::size_t>(row)]->selected = true;
    told = CurrentRowChangeLocked();
  }
  TellCurrentRow(told);
}

void MemoryGameList::DeselectRow(int row) {
  std::optional<int> told;
  {
    std::lock_guard lock(mutex_);
    if (ValidRow(row)) rows_[static_cast<std::size_t>(row)]->selected = false;
    told = CurrentRowChangeLocked();
  }
  TellCurrentRow(told);
}

// Replaces the whole selection. Invalid rows in the argument are skipped.
void MemoryGameList::SetSelectedRows(std::span<const int> rows) {
  std::optional<int> told;
  {
    std::lock_guard lock(mutex_);
    for (const auto& row : rows_) row->selected = false;
    for (int row : rows) {
      if (ValidRow(row)) rows_[static_cast<std::size_t>(row)]->selected = true;
    }
    told = CurrentRowChangeLocked();
  }
  TellCurrentRow(told);
}

void MemoryGameList::SelectByClick(int row) {
  std::optional<int> told;
  {
    std::lock_guard lock(mutex_);
    for (const auto& each : rows_) each->selected = false;
    if (ValidRow(row)) rows_[static_cast<std::size_t>(row)]->selected = true;
    // force makes a click on the row that is already current still report that row, as a repeated
    // click does.
    told = CurrentRowChangeLocked(/*force=*/true);
  }
  TellCurrentRow(told);
}

void MemoryGameList::SetCurrentRowObserver(std::function<void(int row)> observer) {
  std::lock_guard lock(mutex_);
  // An empty function is stored as null, so TellCurrentRow then calls nothing.
  currentRowObserver_ = observer ? std::make_shared<const std::function<void(int)>>(std::move(observer)) : nullptr;
}

// The current row is the first selected row. Both its index and its Row object are compared with
// what was last reported. After a sort, a different row landing on the same index still counts as
// a change. Returns nullopt when nothing changed; otherwise it returns the row, which is -1 when
// nothing is selected.
std::optional<int> MemoryGameList::CurrentRowChangeLocked(bool force) {
  int row = -1;
  for (std::size_t at = 0; at < rows_.size(); ++at) {
    if (rows_[at]->selected) {
      row = static_cast<int>(at);
      break;
    }
  }
  const Row* data = row >= 0 ? rows_[static_cast<std::size_t>(row)].get() : nullptr;
  if (!force && row == toldRow_ && data == toldRowData_) return std::nullopt;
  toldRow_ = row;
  toldRowData_ = data;
  return row;
}

// The observer is copied as a shared_ptr under the lock and called without it. Replacing the
// observer meanwhile does not destroy the one that is running.
void MemoryGameList::TellCurrentRow(std::optional<int> row) {
  if (!row) return;
  std::shared_ptr<const std::function<void(int)>> observer;
  {
    std::lock_guard lock(mutex_);
    observer = currentRowObserver_;
  }
  if (observer) (*observer)(*row);
}

// Same scan as CurrentRowChangeLocked, but it does not touch what was last reported.
int MemoryGameList::CurrentRow() const {
  std::lock_guard lock(mutex_);
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row]->selected) return static_cast<int>(row);
  }
  return -1;
}

// Only records the row. An invalid row leaves the previous value in place.
void MemoryGameList::MakeRowVisible(int row) {
  std::lock_guard lock(mutex_);
  if (ValidRow(row)) lastVisibleRow_ = row;
}

void MemoryGameList::SetSortValue(int row, SortValue value) {
  std::lock_guard lock(mutex_);
  if (ValidRow(row)) rows_[static_cast<std::size_t>(row)]->sortValue = std::move(value);
}

// Assigns the first min(values, rows) rows in row order. Extra values are dropped.
void MemoryGameList::SetSortValues(std::vector<SortValue> values) {
  std::lock_guard lock(mutex_);
  const std::size_t count = std::min(values.size(), rows_.size());
  for (std::size_t row = 0; row < count; ++row) rows_[row]->sortValue = std::move(values[row]);
}

SortValue MemoryGameList::RowSortValue(int row) const {
  std::lock_guard lock(mutex_);
  if (!ValidRow(row)) return std::int64_t{0};
  return rows_[static_cast<std::size_t>(row)]->sortValue;
}

void MemoryGameList::SortRows(const SortComparison& compare) {
  std::optional<int> told;
  {
    std::lock_guard lock(mutex_);
    SortRowsLocked(compare);
    told = CurrentRowChangeLocked();
  }
  TellCurrentRow(told);
}

// Rows move as unique_ptrs, so each Row keeps its address, which is what CurrentRowChangeLocked
// compares. SortedRowOrder gives the source index for each new position.
void MemoryGameList::SortRowsLocked(const SortComparison& compare) {
  ++sortCount_;
  // The values are moved out for the sort and back with their rows.
  std::vector<SortValue> values;
  values.reserve(rows_.size());
  for (const auto& row : rows_) values.push_back(std::move(row->sortValue));
  const std::vector<int> order = SortedRowOrder(values, compare);
  std::vector<std::unique_ptr<Row>> sorted;
  sorted.reserve(rows_.size());
  for (int from : order) {
    sorted.push_back(std::move(rows_[static_cast<std::size_t>(from)]));
    // Each value goes back with the row it was taken from, found by that row's old index.
    sorted.back()->sortValue = std::move(values[static_cast<std::size_t>(from)]);
  }
  rows_ = std::move(sorted);
  // Every row number may have changed, so each column index is dropped and rebuilt by the next
  // find.
  findIndex_.Clear();
}

bool MemoryGameList::IsEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void MemoryGameList::SetEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

int MemoryGameList::LastVisibleRow() const {
  std::lock_guard lock(mutex_);
  return lastVisibleRow_;
}

int MemoryGameList::SortCount() const {
  std::lock_guard lock(mutex_);
  return sortCount_;
}

void MemoryGameList::WriteCellLocked(int row, int column, std::string_view text) {
  if (!ValidRow(row) || !ValidColumn(column)) return;
  PackedCells& cells = rows_[static_cast<std::size_t>(row)]->cells;
  // Writing the same text returns early and leaves the index untouched.
  if (cells[column] == text) return;
  // The index is told before the write because it needs the old text to take the row out of its
  // old key.
  findIndex_.CellChanging(row, column, cells[column], text);
  cells.Set(column, text);
}

// ---------------------------------------------------------------------------
// MemoryToolkit

struct MemoryToolkit::Control {
  ControlKind kind = ControlKind::Label;
  std::string parent;
  std::string text;
  std::vector<std::string> items;
  int selected = -1;
  bool checked = false;
  bool enabled = true;
  bool alwaysOnTop = false;
  Rgb colour{};
  std::string toolTip;
  std::vector<std::string> history;
};

namespace {

// Lists, drop-downs and menus have no caption. SetText ignores them, and Text answers empty for
// them, except that a drop-down answers its selected item.
bool HasCaption(ControlKind kind) {
  switch (kind) {
    case ControlKind::Window:
    case ControlKind::EditBox:
    case ControlKind::GroupBox:
    case ControlKind::RadioButton:
    case ControlKind::Label:
    case ControlKind::Button:
      return true;
    case ControlKind::List:
    case ControlKind::DropDown:
    case ControlKind::Menu:
      return false;
  }
  return false;
}

}  // namespace

MemoryToolkit::MemoryToolkit() {
  // Installed before the controls exist. It only runs when the selection changes, and by then the
  // constructor has filled controls_.
  list_.SetCurrentRowObserver([this](int row) {
    // As the window's list: nothing while the list or the window is disabled.
    if (!list_.IsEnabled()) return;
    {
      std::lock_guard lock(mutex_);
      const Control* window = FindLocked(kMainWindow);
      if (window == nullptr || !window->enabled) return;
    }
    Raise({EventKind::ListCurrentRowChanged, std::string(kGameListName), 0, row});
  });
  // Each layout entry becomes a control under its name. emplace keeps the first entry if a name
  // repeats.
  for (const ControlLayout& layout : MainWindowLayout()) {
    auto control = std::make_unique<Control>();
    control->kind = layout.kind;
    control->parent = std::string(layout.parent);
    control->text = std::string(layout.text);
    control->items.assign(layout.items.begin(), layout.items.end());
    control->selected = layout.selected;
    control->checked = layout.checked;
    // A layout entry without a colour gets the default Rgb{}.
    control->colour = layout.textColour.value_or(Rgb{});
    controls_.emplace(std::string(layout.name), std::move(control));
  }
}

MemoryToolkit::~MemoryToolkit() = default;

// A name that is not found is remembered in unknownNames_, even from const methods, so
// UnknownNames() can report misspelt names.
MemoryToolkit::Control* MemoryToolkit::FindLocked(std::string_view name) const {
  const auto found = controls_.find(name);
  if (found == controls_.end()) {
    unknownNames_.emplace(name);
    return nullptr;
  }
  return found->second.get();
}

GameList& MemoryToolkit::List() { return list_; }

std::string MemoryToolkit::Text(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  if (!control) return {};
  if (control->kind == ControlKind::DropDown) {
    // A drop-down with nothing selected (-1), or with an index past its items, reads as empty
    // text.
    if (control->selected < 0 || control->selected >= static_cast<int>(control->items.size())) return {};
    return control->items[static_cast<std::size_t>(control->selected)];
  }
  return HasCaption(control->kind) ? control->text : std::string();
}

void MemoryToolkit::SetText(std::string_view name, std::string_view text) {
  std::lock_guard lock(mutex_);
  Control* control = FindLocked(name);
  if (!control || !HasCaption(control->kind)) return;
  control->text.assign(text);
  if (recordTextHistory_) control->history.emplace_back(text);
}

bool MemoryToolkit::IsEnabled(std::string_view name) const {
  // The game list's enabled state lives in list_, not in a Control. It is read before taking
  // mutex_, because list_ has its own mutex.
  if (name == kGameListName) return list_.IsEnabled();
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  return control && control->enabled;
}

void MemoryToolkit::SetEnabled(std::string_view name, bool enabled) {
  if (name == kGameListName) {
    list_.SetEnabled(enabled);
    return;
  }
  std::lock_guard lock(mutex_);
  if (Control* control = FindLocked(name)) control->enabled = enabled;
}

bool MemoryToolkit::IsAlwaysOnTop(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  return control && control->kind == ControlKind::Window && control->alwaysOnTop;
}

void MemoryToolkit::SetAlwaysOnTop(std::string_view name, bool onTop) {
  std::lock_guard lock(mutex_);
  Control* control = FindLocked(name);
  if (!control || control->kind != ControlKind::Window) return;
  control->alwaysOnTop = onTop;
  // Every accepted call is logged, even one that repeats the current state.
  alwaysOnTopChanges_.emplace_back(std::string(name), onTop);
}

Rgb MemoryToolkit::TextColour(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  return control && control->kind == ControlKind::EditBox ? control->colour : Rgb{};
}

void MemoryToolkit::SetTextColour(std::string_view name, Rgb colour) {
  std::lock_guard lock(mutex_);
  Control* control = FindLocked(name);
  if (control && control->kind == ControlKind::EditBox) control->colour = colour;
}

std::string MemoryToolkit::ToolTip(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  return control ? control->toolTip : std::string();
}

void MemoryToolkit::SetToolTip(std::string_view name, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (Control* control = FindLocked(name)) control->toolTip = std::string(text);
}

int MemoryToolkit::SelectedIndex(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  return control && control->kind == ControlKind::DropDown ? control->selected : -1;
}

void MemoryToolkit::SetSelectedIndex(std::string_view name, int index) {
  std::lock_guard lock(mutex_);
  Control* control = FindLocked(name);
  if (!control || control->kind != ControlKind::DropDown) return;
  // -1 clears the selection. Any other index outside the items is ignored: three items accept -1
  // to 2.
  if (index < -1 || index >= static_cast<int>(control->items.size())) return;
  control->selected = index;
}

int MemoryToolkit::ItemCount(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  return control && control->kind == ControlKind::DropDown ? static_cast<int>(control->items.size()) : 0;
}

std::string MemoryToolkit::ItemText(std::string_view name, int index) const {
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  if (!control || control->kind != ControlKind::DropDown) return {};
  if (index < 0 || index >= static_cast<int>(control->items.size())) return {};
  return control->items[static_cast<std::size_t>(index)];
}

bool MemoryToolkit::IsChecked(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const Control* control = FindLocked(name);
  return control && control->kind == ControlKind::RadioButton && control->checked;
}

void MemoryToolkit::SetChecked(std::string_view name, bool checked) {
  std::lock_guard lock(mutex_);
  Control* control = FindLocked(name);
  if (!control || control->kind != ControlKind::RadioButton) return;
  // Checking a button clears the other radio buttons with the same parent. Unchecking touches only
  // this button.
  if (checked) {
    // Radio buttons of one group box exclude each other.
    for (auto& [otherName, other] : controls_) {
      if (other.get() != control && other->kind == ControlKind::RadioButton && other->parent == control->parent) {
        other->checked = false;
      }
    }
  }
  control->checked = checked;
}

void MemoryToolkit::SetFocus(std::string_view name) { MoveFocusTo(name, false); }

// byPerson applies the window's rules (enabled window, enabled target, enabled list), while
// SetFocus from the program skips them. Windows and menus never take focus. Focusing the control
// that already has focus returns true without events.
bool MemoryToolkit::MoveFocusTo(std::string_view name, bool byPerson) {
  std::string before;
  bool beforeIsEdit = false;
  bool targetIsEdit = false;
  {
    std::lock_guard lock(mutex_);
    const Control* target = FindLocked(name);
    if (target == nullptr || target->kind == ControlKind::Window || target->kind == ControlKind::Menu) return false;
    if (byPerson) {
      const Control* window = FindLocked(kMainWindow);
      const bool listOff = target->kind == ControlKind::List && !list_.IsEnabled();
      if (window == nullptr || !window->enabled || !target->enabled || listOff) return false;
    }
    if (focused_ == name) return true;
    before = focused_;
    const Control* previous = before.empty() ? nullptr : FindLocked(before);
    beforeIsEdit = previous != nullptr && previous->kind == ControlKind::EditBox;
    targetIsEdit = target->kind == ControlKind::EditBox;
    focused_ = std::string(name);
  }
  // Loss is raised before gain. RaiseIfEnabled drops each event whose edit box or window is
  // disabled.
  if (beforeIsEdit) RaiseIfEnabled({EventKind::EditFocusLost, before});
  if (targetIsEdit) RaiseIfEnabled({EventKind::EditFocusGained, std::string(name)});
  return true;
}

void MemoryToolkit::OpenAddress(std::string_view url) {
  std::lock_guard lock(mutex_);
  openedAddresses_.emplace_back(url);
}

void MemoryToolkit::ShowTotals(const TotalsView& view) {
  std::lock_guard lock(mutex_);
  totalsShown_.push_back(view);
}

void MemoryToolkit::ShowPriceChart(const PriceChartView& view) {
  std::lock_guard lock(mutex_);
  chartsShown_.push_back(view);
}

// The request is recorded even when no answer is queued. An empty queue or a queued nullopt both
// answer nullopt.
std::optional<std::string> MemoryToolkit::AskSaveFilePath(const SaveFileRequest& request) {
  std::lock_guard lock(mutex_);
  saveDialogs_.push_back(request);
  if (savePaths_.empty()) return std::nullopt;
  std::optional<std::string> path = std::move(savePaths_.front());
  savePaths_.pop_front();
  return path;
}

// Records the view, opens the dialog and takes at most one queued batch of actions for this
// showing.
void MemoryToolkit::ShowWatchList(const WatchListView& view) {
  std::vector<WatchListAction> actions;
  {
    std::lock_guard lock(mutex_);
    watchListsShown_.push_back(view);
    watchList_ = view;
    watchListOpen_ = true;
    if (!watchListActions_.empty()) {
      actions = std::move(watchListActions_.front());
      watchListActions_.pop_front();
    }
  }
  // Each action as the dialog shows itself at that moment: earlier actions'
  // handlers may have changed it.
  for (WatchListAction& action : actions) {
    UiEvent event;
    event.control = std::string(kWatchListDialog);
    {
      std::lock_guard lock(mutex_);
      // The row count is read again for each action, because a handler may have replaced
      // watchList_ through UpdateWatchList.
      const int rows = static_cast<int>(watchList_->rows.size());
      switch (action.kind) {
        case WatchListAction::Kind::EditTarget:
          // Typing the text the cell holds changes nothing, as in the window.
          if (action.row < 0 || action.row >= rows ||
              action.text == watchList_->rows[static_cast<std::size_t>(action.row)].target) {
            continue;
          }
          event.kind = EventKind::WatchTargetEdited;
          event.row = action.row;
          event.text = std::move(action.text);
          break;
        case WatchListAction::Kind::Remove:
          if (!watchList_->removeEnabled) continue;
          event.kind = EventKind::WatchRemoveClicked;
          // Example: with four rows, the rows {3, 1, 1, 9} become {1, 3}.
          std::erase_if(action.rows, [rows](int row) { return row < 0 || row >= rows; });
          std::sort(action.rows.begin(), action.rows.end());
          action.rows.erase(std::unique(action.rows.begin(), action.rows.end()), action.rows.end());
          event.rows = std::move(action.rows);
          break;
        case WatchListAction::Kind::Check:
          if (!watchList_->checkEnabled) continue;
          event.kind = EventKind::WatchCheckClicked;
          break;
      }
    }
    Raise(std::move(event));
  }
  // The dialog closes after the last action. Later UpdateWatchList calls are ignored until the
  // next ShowWatchList.
  std::lock_guard lock(mutex_);
  watchListOpen_ = false;
}

void MemoryToolkit::UpdateWatchList(const WatchListView& view) {
  std::lock_guard lock(mutex_);
  if (watchListOpen_) watchList_ = view;
}

void MemoryToolkit::SetNextWatchListActions(std::vector<WatchListAction> actions) {
  std::lock_guard lock(mutex_);
  watchListActions_.push_back(std::move(actions));
}

std::vector<WatchListView> MemoryToolkit::WatchListsShown() const {
  std::lock_guard lock(mutex_);
  return watchListsShown_;
}

std::optional<WatchListView> MemoryToolkit::LastWatchList() const {
  std::lock_guard lock(mutex_);
  return watchList_;
}

bool MemoryToolkit::WatchListOpen() const {
  std::lock_guard lock(mutex_);
  return watchListOpen_;
}

std::vector<TotalsView> MemoryToolkit::TotalsShown() const {
  std::lock_guard lock(mutex_);
  return totalsShown_;
}

std::vector<PriceChartView> MemoryToolkit::ChartsShown() const {
  std::lock_guard lock(mutex_);
  return chartsShown_;
}

void MemoryToolkit::SetNextSavePath(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  savePaths_.push_back(std::move(path));
}

std::vector<SaveFileRequest> MemoryToolkit::SaveDialogsShown() const {
  std::lock_guard lock(mutex_);
  return saveDialogs_;
}

std::vector<std::string> MemoryToolkit::OpenedAddresses() const {
  std::lock_guard lock(mutex_);
  return openedAddresses_;
}

void MemoryToolkit::SetEventHandler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  // Held through a shared_ptr so Raise can call a snapshot while a new handler is being set.
  handler_ = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
}

// For the list, its own enabled flag in list_ decides, and the Control's flag is not consulted.
// The main window must exist and be enabled, and the kind must match: ClickButton on an edit box
// returns false.
bool MemoryToolkit::TakesInput(std::string_view name, ControlKind kind) const {
  if (kind == ControlKind::List) {
    if (!list_.IsEnabled()) return false;
  }
  std::lock_guard lock(mutex_);
  const Control* window = FindLocked(kMainWindow);
  if (window == nullptr || !window->enabled) return false;
  const Control* control = FindLocked(name);
  return control != nullptr && control->kind == kind && (kind == ControlKind::List || control->enabled);
}

void MemoryToolkit::RaiseIfEnabled(UiEvent event) {
  {
    std::lock_guard lock(mutex_);
    const Control* window = FindLocked(kMainWindow);
    const Control* control = FindLocked(event.control);
    // Needs the main window and the event's own control to exist and be enabled. Otherwise the
    // event is dropped.
    if (window == nullptr || !window->enabled || control == nullptr || !control->enabled) return;
  }
  Raise(std::move(event));
}

void MemoryToolkit::Raise(UiEvent event) {
  std::shared_ptr<const EventHandler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  // Called without the toolkit's lock: the handler calls the toolkit.
  if (handler) (*handler)(event);
}

bool MemoryToolkit::ClickButton(std::string_view name) {
  if (!TakesInput(name, ControlKind::Button)) return false;
  Raise({EventKind::ButtonClicked, std::string(name)});
  return true;
}

bool MemoryToolkit::ClickRow(int row) {
  if (!TakesInput(kGameListName, ControlKind::List)) return false;
  // The list's observer raises ListCurrentRowChanged.
  list_.SelectByClick(row);
  return true;
}

bool MemoryToolkit::RightClickList() {
  if (!TakesInput(kGameListName, ControlKind::List)) return false;
  Raise({EventKind::ListRightClicked, std::string(kGameListName)});
  return true;
}

bool MemoryToolkit::PressKey(std::string_view editBox, int key) {
  if (!TakesInput(editBox, ControlKind::EditBox)) return false;
  Raise({EventKind::EditKeyPressed, std::string(editBox), key});
  return true;
}

bool MemoryToolkit::MoveFocus(std::string_view name) { return MoveFocusTo(name, true); }

bool MemoryToolkit::CloseDropDown(std::string_view name, int index) {
  if (!TakesInput(name, ControlKind::DropDown)) return false;
  // -1 keeps the current item. An index out of range is ignored by SetSelectedIndex, and the event
  // is still raised.
  if (index >= 0) SetSelectedIndex(name, index);
  Raise({EventKind::DropDownClosed, std::string(name)});
  return true;
}

bool MemoryToolkit::IsCancelShown() const {
  std::lock_guard lock(mutex_);
  return cancelShown_;
}

void MemoryToolkit::SetCancelShown(bool shown) {
  std::lock_guard lock(mutex_);
  cancelShown_ = shown;
  cancelShownChanges_.push_back(shown);
}

std::vector<bool> MemoryToolkit::CancelShownChanges() const {
  std::lock_guard lock(mutex_);
  return cancelShownChanges_;
}

bool MemoryToolkit::ClickCancel() {
  {
    std::lock_guard lock(mutex_);
    const Control* window = FindLocked(kMainWindow);
    // Needs only the cancel control shown and the main window enabled. The cancel control's own
    // entry is not checked.
    if (!cancelShown_ || window == nullptr || !window->enabled) return false;
  }
  Raise({EventKind::CancelAsked, std::string(kCancelControl)});
  return true;
}

// Esc reaches the window's shortcut whichever control has the focus.
bool MemoryToolkit::PressEscape() { return ClickCancel(); }

std::string MemoryToolkit::FocusedControl() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

void MemoryToolkit::ShowMessage(std::string_view text, std::string_view title) {
  std::lock_guard lock(mutex_);
  messages_.push_back({std::string(title), std::string(text)});
}

std::optional<std::string> MemoryToolkit::AskText(std::string_view prompt, std::string_view title) {
  std::lock_guard lock(mutex_);
  inputBoxes_.push_back({std::string(title), std::string(prompt)});
  if (inputAnswers_.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(inputAnswers_.front());
  inputAnswers_.pop_front();
  return answer;
}

std::string MemoryToolkit::ShowPopupMenu(std::string_view menu) {
  std::lock_guard lock(mutex_);
  // An unknown or non-menu name is not recorded and consumes no queued choice.
  const Control* control = FindLocked(menu);
  if (!control || control->kind != ControlKind::Menu) return {};
  menusShown_.emplace_back(menu);
  if (menuChoices_.empty()) return {};
  std::string choice = std::move(menuChoices_.front());
  // The queued choice is used up even when it turns out not to be an item.
  menuChoices_.pop_front();
  // Only a real item can be chosen; a separator or a stranger dismisses the menu.
  const bool isItem = choice != "-" && std::find(control->items.begin(), control->items.end(), choice) !=
                                           control->items.end();
  return isItem ? choice : std::string();
}

ChooserOutcome MemoryToolkit::RunRegionChooser() {
  std::lock_guard lock(mutex_);
  ++choosersShown_;
  if (!chooserOutcomes_.empty()) {
    ChooserOutcome outcome = std::move(chooserOutcomes_.front());
    chooserOutcomes_.pop_front();
    return outcome;
  }
  // With nothing queued, the answer holds only the selected item of the layout's drop-downs. The
  // last drop-down with a valid selection wins.
  ChooserOutcome untouched;
  for (const ControlLayout& layout : RegionChooserLayout()) {
    if (layout.kind == ControlKind::DropDown && layout.selected >= 0 &&
        layout.selected < static_cast<int>(layout.items.size())) {
      untouched.regionName = std::string(layout.items[static_cast<std::size_t>(layout.selected)]);
    }
  }
  return untouched;
}

void MemoryToolkit::Wait(int ms) {
  bool skip = false;
  {
    std::lock_guard lock(mutex_);
    // Every wait is recorded, including waits that are skipped.
    waits_.push_back(ms);
    skip = skipWaits_;
  }
  // Sleep without holding the lock, so other threads go on meanwhile.
  if (!skip && ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void MemoryToolkit::ProcessPendingEvents() {
  std::lock_guard lock(mutex_);
  // Only counts the calls, because there are no real events to run.
  ++pendingEventRuns_;
}

void MemoryToolkit::EndProcess(int exitCode) {
  std::lock_guard lock(mutex_);
  // Only records the code, so the process keeps running.
  endRequests_.push_back(exitCode);
}

std::vector<ShownMessage> MemoryToolkit::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void MemoryToolkit::ClearMessages() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

void MemoryToolkit::SetNextInputAnswer(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  inputAnswers_.push_back(std::move(answer));
}

std::vector<ShownInputBox> MemoryToolkit::InputBoxes() const {
  std::lock_guard lock(mutex_);
  return inputBoxes_;
}

void MemoryToolkit::SetNextMenuChoice(std::string item) {
  std::lock_guard lock(mutex_);
  menuChoices_.push_back(std::move(item));
}

std::vector<std::string> MemoryToolkit::MenusShown() const {
  std::lock_guard lock(mutex_);
  return menusShown_;
}

void MemoryToolkit::SetNextChooserOutcome(ChooserOutcome outcome) {
  std::lock_guard lock(mutex_);
  chooserOutcomes_.push_back(std::move(outcome));
}

int MemoryToolkit::ChoosersShown() const {
  std::lock_guard lock(mutex_);
  return choosersShown_;
}

std::vector<std::string> MemoryToolkit::TextHistory(std::string_view name) const {
  std::lock_guard lock(mutex_);
  // Uses controls_ directly instead of FindLocked, so asking about a name does not add it to the
  // unknown names.
  const auto found = controls_.find(name);
  return found == controls_.end() ? std::vector<std::string>() : found->second->history;
}

void MemoryToolkit::SetTextHistoryEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  recordTextHistory_ = enabled;
}

void MemoryToolkit::ClearTextHistory() {
  std::lock_guard lock(mutex_);
  // Empties the histories but keeps the recording setting.
  for (auto& [name, control] : controls_) control->history.clear();
}

std::vector<std::pair<std::string, bool>> MemoryToolkit::AlwaysOnTopChanges() const {
  std::lock_guard lock(mutex_);
  return alwaysOnTopChanges_;
}

std::vector<int> MemoryToolkit::Waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

void MemoryToolkit::SetWaitsSkipped(bool skipped) {
  std::lock_guard lock(mutex_);
  skipWaits_ = skipped;
}

int MemoryToolkit::PendingEventRuns() const {
  std::lock_guard lock(mutex_);
  return pendingEventRuns_;
}

std::vector<int> MemoryToolkit::EndRequests() const {
  std::lock_guard lock(mutex_);
  return endRequests_;
}

bool MemoryToolkit::EndRequested() const {
  std::lock_guard lock(mutex_);
  return !endRequests_.empty();
}

std::vector<std::string> MemoryToolkit::UnknownNames() const {
  std::lock_guard lock(mutex_);
  return {unknownNames_.begin(), unknownNames_.end()};
}

}  // namespace qlm
