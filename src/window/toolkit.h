#pragma once
// What the program needs of a window toolkit: the main window and its controls
// addressed by their layout names, the game list, message and input boxes,
// waits and the end of the process. The handlers and workers of qlm_core talk
// to windows only through this interface; the Qt window and the in-memory
// stand-in (memory_toolkit.h) implement it, and one contract test suite keeps
// the two alike.
//
// Threads: every operation may be called from any thread, also from worker
// threads. An implementation serialises the calls (the Qt one runs each on the
// user-interface thread and blocks the calling worker until it is done), so a
// call made from a worker sees the effect of every call that returned before.
// Workers should prefer the batch forms of the list: each call is one crossing.
// GameList::PostRows is the one write that need not wait for the window.
//
// Nothing here throws or reports an error. A name that is no control of the
// main window, a row or column outside the list, or an operation that does not
// fit the control's kind (a check state of a label) is harmless: readers give
// the empty value (empty text, false, -1, black) and writers do nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "window/game_list_column.h"
#include "window/packed_cells.h"

namespace qlm {

// A row's sort value: an integer for most orders, a text (a date) for one.
using SortValue = std::variant<std::int64_t, std::string>;

// The comparison of a list sort. It gets the sort values of two rows, the row
// standing earlier first. A positive answer puts the second row first, a
// negative one the first row, zero keeps the two in their order.
using SortComparison = std::function<int(const SortValue& first, const SortValue& second)>;

// The texts of one row, column 0 first. Fewer than kGameListColumns texts
// leave the remaining cells empty; texts past the last column are ignored.
using RowTexts = std::vector<std::string>;

// One cell write of a batch.
struct CellUpdate {
  int row = 0;
  int column = 0;
  std::string text;
};

// A 24-bit colour.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Which way a marked cell's value went: an arrow drawn beside its text, which
// a selected row keeps (its highlight colours take the place of the mark's
// colour).
enum class CellTrend : std::uint8_t { None, Down, Up };

// A mark on one cell that leaves its text alone: a text colour, a tooltip
// and an arrow. A hint with none of the three clears the cell's mark.
struct CellHint {
  int row = 0;
  int column = 0;
  std::optional<Rgb> colour;  // none: the list's own text colour
  std::string toolTip;        // empty: none
  CellTrend trend = CellTrend::None;
  friend bool operator==(const CellHint&, const CellHint&) = default;
};

// The order of rows after a list sort with `compare`: entry i is the old index
// of the row that stands at i afterwards. A stable merge sort; it stays within
// bounds and yields a permutation even when `compare` contradicts itself
// (a comparison that is not a strict order must not crash the program). Both
// toolkits sort with it, so they agree on every order, ties included.
std::vector<int> SortedRowOrder(std::span<const SortValue> values, const SortComparison& compare);

// The report-view list "超级列表框1". Rows and columns count from 0.
class GameList {
 public:
  virtual ~GameList() = default;

  virtual int RowCount() const = 0;

  // Appends a row whose column 0 is `column0` and whose other cells are empty;
  // it is not selected and its sort value is the integer 0. Returns its index.
  virtual int AppendRow(std::string_view column0) = 0;
  // Appends the rows in order, as AppendRow and cell writes would. Returns the
  // index of the first new row (the old row count).
  virtual int AppendRows(std::span<const RowTexts> rows) = 0;
  // Appends the rows as AppendRows does, taking them over. It may return
  // before the window holds them (the Qt list then inserts them while the
  // calling worker goes on with the next batch), but every call made
  // afterwards from the same thread sees them. For workers filling the list.
  virtual void PostRows(std::vector<RowTexts> rows) { AppendRows(rows); }
  // PostRows for rows packed already: the list keeps them as they are, so
  // a worker that builds its rows packed hands them over without another
  // copy of any text.
  virtual void PostPackedRows(std::vector<PackedCells> rows);

  // The exact text of a cell; empty outside the list.
  virtual std::string CellText(int row, int column) const = 0;
  virtual void SetCellText(int row, int column, std::string_view text) = 0;
  // All kGameListColumns cells of one row; empty vector outside the list.
  virtual RowTexts RowCells(int row) const = 0;
  // Column `column` of every row, in row order; empty for a bad column.
  virtual std::vector<std::string> ColumnTexts(int column) const = 0;
  // The texts of `column` in the rows named, in the order named: entry i is
  // the text of rows[i] ("" for a row outside the list or a bad column). Reads
  // a few rows of a long list without copying the whole column.
  virtual std::vector<std::string> CellTexts(int column, std::span<const int> rows) const = 0;
  // texts[i] becomes the text of row i in `column`; rows past the end of
  // `texts` keep their text, texts past the last row are ignored.
  virtual void SetColumnTexts(int column, std::span<const std::string> texts) = 0;
  // The writes in order, as SetCellText would make them one by one.
  virtual void SetCells(std::span<const CellUpdate> updates) = 0;
  // Marks cells, in order (a later hint for a cell replaces an earlier one).
  // A mark stays through writes of the cell's text and moves with its row on
  // a sort; a selected row shows the selection's colours, not the mark's,
  // and keeps the mark's arrow.
  virtual void SetCellHints(std::span<const CellHint> hints) = 0;

  // The first row, from the top, whose cell in `column` equals `text` as a
  // whole. Column 0 compares the ASCII letters A to Z without regard to case
  // and every other byte exactly (so "ABC" finds "abc" but not "Ａbc"); any
  // other column compares byte for byte. -1 when no row matches.
  virtual int FindRow(int column, std::string_view text) const = 0;

  // Selection. Select and deselect change only the row named.
  virtual std::vector<int> SelectedRows() const = 0;  // ascending
  virtual bool IsRowSelected(int row) const = 0;
  virtual void SelectRow(int row) = 0;
  virtual void DeselectRow(int row) = 0;
  // Afterwards exactly the rows named are selected (rows outside the list are
  // skipped, repeats and order do not matter); an empty set deselects all.
  virtual void SetSelectedRows(std::span<const int> rows) = 0;
  // The first selected row, -1 when none is selected.
  virtual int CurrentRow() const = 0;

  // Scrolls the list so that the row is visible.
  virtual void MakeRowVisible(int row) = 0;

  // Sort values travel with their rows; they mean something only to the next sort.
  virtual void SetSortValue(int row, SortValue value) = 0;
  // values[i] becomes the sort value of row i; rows past the end keep theirs.
  virtual void SetSortValues(std::vector<SortValue> values) = 0;
  virtual SortValue RowSortValue(int row) const = 0;  // integer 0 outside the list
  // Re-orders the rows by SortedRowOrder of their sort values. Cells, selection
  // and sort values move with their rows. `compare` runs while the list is
  // held: it must not call the list.
  virtual void SortRows(const SortComparison& compare) = 0;

  // A disabled list takes no input and raises no events; it still answers
  // every call above. The same state as Toolkit::SetEnabled of the list's name.
  virtual bool IsEnabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

// What a person did to a control of the main window, as the program's
// handlers receive it.
enum class EventKind {
  ButtonClicked,          // a button was clicked
  // The list's current row, its first selected row, is another row (another
  // index or another game) than when this was last raised; `row` is the new
  // one (-1: none). Raised for a person's click or key (also on the row that
  // was current already) and for the program's own changes: a selection, a
  // sort. Several changes within one event are raised once, after it.
  ListCurrentRowChanged,
  ListRightClicked,       // the list was clicked with the right mouse button
  EditKeyPressed,         // a key went down in an edit box; `key` is its code (13: Enter)
  EditFocusGained,        // an edit box got the keyboard focus
  EditFocusLost,          // an edit box lost the keyboard focus
  DropDownClosed,         // a drop-down list's item list closed (also without a change)
  // The watch-list dialog (control kWatchListDialog) while it is open:
  WatchTargetEdited,      // a target typed into row `row`; `text` as typed
  WatchRemoveClicked,     // "移除"; `rows` the dialog's selected rows, ascending
  WatchCheckClicked,      // "立即检查"
  // Stop the work under way: the cancel control was clicked, or Esc was
  // pressed in the main window, while the control shows (see
  // Toolkit::SetCancelShown). `control` is kCancelControl.
  CancelAsked,
};

// The cancel control beside the progress text (the label "price") and its
// caption. It is no control of the layout: only SetCancelShown shows it.
inline constexpr std::string_view kCancelControl = "取消按钮";
inline constexpr std::string_view kCancelCaption = "取消";

// Key codes of EditKeyPressed that the program acts on.
inline constexpr int kEnterKey = 13;

struct UiEvent {
  EventKind kind = EventKind::ButtonClicked;
  std::string control;    // the layout name of the control that raised it
  int key = 0;            // EditKeyPressed only
  int row = -1;           // ListCurrentRowChanged, WatchTargetEdited
  std::string text{};       // WatchTargetEdited
  std::vector<int> rows{};  // WatchRemoveClicked
  friend bool operator==(const UiEvent&, const UiEvent&) = default;
};

// The receiver of the window's events.
using EventHandler = std::function<void(const UiEvent&)>;

// What the region chooser gave: the caption of the button clicked ("繁中" or
// "英文"; empty when it was closed without a button) and the text of the item
// selected in its drop-down list when it went away.
struct ChooserOutcome {
  std::string language;
  std::string regionName;
  friend bool operator==(const ChooserOutcome&, const ChooserOutcome&) = default;
};

// A message box as it was shown; what test hooks report.
struct ShownMessage {
  std::string title;
  std::string text;
  friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
};

// The dialog "选中游戏合计": one row per region, the fully priced regions
// first (cheapest first), then those where some selected game lacks a price
// or a usable rate.
struct TotalsRow {
  int regionIndex = 0;              // 1..24: the region's flag
  std::string region;               // the region's column title
  std::string total;                // the sum in CNY as text; "-" when something lacks
  std::vector<std::string> missing; // names of the games lacking there
  friend bool operator==(const TotalsRow&, const TotalsRow&) = default;
};

struct TotalsView {
  std::string title;    // the dialog's title
  std::string summary;  // one line above the table
  std::vector<TotalsRow> rows;
  friend bool operator==(const TotalsView&, const TotalsView&) = default;
};

// The dialog "价格图表" of one game: its regions as bars of CNY in the order
// to draw them, and the price history of regions as lines the person may
// tick on and off.
struct ChartBar {
  int regionIndex = 0;
  std::string label;      // the region's column title
  double value = 0;       // CNY
  std::string valueText;  // the CNY text as the cells write it
  Rgb colour;
  friend bool operator==(const ChartBar&, const ChartBar&) = default;
};

struct ChartPoint {
  std::int64_t timeUtc = 0;  // seconds since 1970 UTC
  double value = 0;          // CNY
  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct ChartSeries {
  int regionIndex = 0;
  std::string label;
  std::vector<ChartPoint> points;  // oldest first
  bool shown = false;              // ticked when the dialog opens
  Rgb colour;                      // the line's own: no two regions share one
  friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

struct PriceChartView {
  std::string title;       // the dialog's title
  std::string gameName;
  std::string barsTitle;   // caption of the bar chart
  std::string linesTitle;  // caption of the line chart
  std::string linesNote;   // said under the line chart (no history yet); may be empty
  std::vector<ChartBar> bars;
  std::vector<ChartSeries> series;  // region order
  friend bool operator==(const PriceChartView&, const PriceChartView&) = default;
};

// A save-file dialog: what it shows first and which file types it offers
// ("CSV (*.csv)"); the first filter is the one selected.
struct SaveFileRequest {
  std::string title;
  std::string suggestedName;
  std::vector<std::string> filters;
  friend bool operator==(const SaveFileRequest&, const SaveFileRequest&) = default;
};

// The dialog "关注列表": one row per watched game, its target editable.
// Its events reach the window's event handler with the control
// kWatchListDialog while it is open.
inline constexpr std::string_view kWatchListDialog = "关注列表";
// Its columns, in order, and its buttons.
inline constexpr std::string_view kWatchListColumnTitles[] = {
    "游戏名称", "目标价(元)", "最近最低区域", "最近最低(元)", "历史最低(元)", "历史最低区域", "历史最低日期",
    "上次检查", "提醒"};
inline constexpr int kWatchTargetColumn = 1;  // the one a person may edit
inline constexpr std::string_view kWatchCheckCaption = "立即检查";
inline constexpr std::string_view kWatchRemoveCaption = "移除";
inline constexpr std::string_view kWatchCloseCaption = "关闭";

struct WatchListRow {
  std::string offerId;
  std::string name;
  std::string target;           // yuan; "" for none (any new low)
  int cheapestRegionIndex = 0;  // 1..24: the latest query's cheapest region (its flag); 0: none
  std::string cheapestRegion;   // its column title
  std::string cheapestCny;      // its CNY text, or why there is none
  std::string lowCny;           // the all-time low
  std::string lowRegion;
  std::string lowDate;
  std::string lastCheck;
  std::string mark;  // why the row is marked (target reached, new low); "" for an unmarked row
  friend bool operator==(const WatchListRow&, const WatchListRow&) = default;
};

struct WatchListView {
  std::string title;
  std::string summary;  // one line above the table
  std::vector<WatchListRow> rows;
  std::string status;   // one line under the table: what the last action did, or a check's progress
  bool checkEnabled = true;
  bool removeEnabled = true;
  friend bool operator==(const WatchListView&, const WatchListView&) = default;
};

// The main window and its controls. `name` is a control's layout name
// ("编辑框1", "price", "新台币_edit", ...; see window_layout.h), or
// kMainWindow for the main window itself.
class Toolkit {
 public:
  virtual ~Toolkit() = default;

  virtual GameList& List() = 0;

  // Caption of a window, group box, label, button or radio button; text of an
  // edit box. A drop-down list answers its selected item's text and ignores
  // SetText.
  virtual std::string Text(std::string_view name) const = 0;
  virtual void SetText(std::string_view name, std::string_view text) = 0;

  // A control's own state as last set. Disabling the main window takes input
  // from all of its controls but leaves what they answer here unchanged.
  virtual bool IsEnabled(std::string_view name) const = 0;
  virtual void SetEnabled(std::string_view name, bool enabled) = 0;

  // Windows only (kMainWindow).
  virtual bool IsAlwaysOnTop(std::string_view name) const = 0;
  virtual void SetAlwaysOnTop(std::string_view name, bool onTop) = 0;

  // Text colour of an edit box; black until one is set (the layout may set one).
  virtual Rgb TextColour(std::string_view name) const = 0;
  virtual void SetTextColour(std::string_view name, Rgb colour) = 0;

  // The text shown when the pointer rests on a control; "" for none.
  virtual std::string ToolTip(std::string_view name) const = 0;
  virtual void SetToolTip(std::string_view name, std::string_view text) = 0;

  // Drop-down lists. Positions count from 0; -1 means nothing is selected.
  // SetSelectedIndex with a position that is neither -1 nor an item is ignored.
  virtual int SelectedIndex(std::string_view name) const = 0;
  virtual void SetSelectedIndex(std::string_view name, int index) = 0;
  virtual int ItemCount(std::string_view name) const = 0;
  virtual std::string ItemText(std::string_view name, int index) const = 0;  // "" outside

  // Radio buttons. Checking one clears the others of its group box; clearing
  // one is allowed and may leave none of its group checked.
  virtual bool IsChecked(std::string_view name) const = 0;
  virtual void SetChecked(std::string_view name, bool checked) = 0;

  // Keyboard focus within the main window; FocusedControl is "" when no control has it.
  // Moving the focus raises the edit boxes' focus events, as a click would.
  virtual void SetFocus(std::string_view name) = 0;
  virtual std::string FocusedControl() const = 0;

  // A message box with one OK button; returns when it has been dismissed.
  // `text` is plain text, never markup.
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
  // A modal input box with an empty field: the text typed when closed with OK
  // (possibly empty), nullopt when closed otherwise.
  virtual std::optional<std::string> AskText(std::string_view prompt, std::string_view title) = 0;
  // Shows the popup menu `menu` near the mouse pointer and returns the text of
  // the item chosen, "" when none was.
  virtual std::string ShowPopupMenu(std::string_view menu) = 0;
  // Opens the region chooser as a modal window and returns when it has gone.
  virtual ChooserOutcome RunRegionChooser() = 0;

  // The totals dialog, modal; returns when it has been closed.
  virtual void ShowTotals(const TotalsView& view) = 0;
  // The price chart dialog, modal; returns when it has been closed.
  virtual void ShowPriceChart(const PriceChartView& view) = 0;
  // The watch-list dialog, modal; returns when it has been closed. While it
  // is open a person's edits and clicks in it are raised as the Watch*
  // events; they change nothing in it by themselves: the handler answers
  // with UpdateWatchList.
  virtual void ShowWatchList(const WatchListView& view) = 0;
  // Shows `view` in the open watch-list dialog (a row's selection is kept
  // where its offer still is); nothing when none is open.
  virtual void UpdateWatchList(const WatchListView& view) = 0;
  // A modal save-file dialog: the path chosen (the dialog has asked before
  // overwriting), nullopt when it was cancelled.
  virtual std::optional<std::string> AskSaveFilePath(const SaveFileRequest& request) = 0;

  // Opens an http(s) address in the user's web browser. Never through a shell:
  // the address cannot become a command. Failures are ignored.
  virtual void OpenAddress(std::string_view url) = 0;

  // The cancel control: hidden at first; shown while work a person may
  // stop (a price query, a rate fetch) runs. While it shows and the main
  // window is enabled, a click on it or Esc in the main window raises
  // CancelAsked; hidden, neither raises anything.
  virtual bool IsCancelShown() const = 0;
  virtual void SetCancelShown(bool shown) = 0;

  // Installs the receiver of the main window's events, replacing the one
  // before (an empty one drops events). Events are raised one at a time on
  // the user-interface thread, each after the person's action has taken
  // effect (the new current row is current, the menu has closed). A control
  // that is disabled, or whose main window is disabled, raises none: that is
  // what keeps a second price query or rate fetch from starting while one
  // runs. The receiver may call every operation of the toolkit.
  virtual void SetEventHandler(EventHandler handler) = 0;

  // Waits `ms` milliseconds while the window stays alive (on the user-interface
  // thread window events go on being handled).
  virtual void Wait(int ms) = 0;
  // Handles the window events that are pending, once.
  virtual void ProcessPendingEvents() = 0;

  // Ends the process with `exitCode`. What ending means is the implementation's
  // (a test records the request), so callers must stop their work right after.
  virtual void EndProcess(int exitCode) = 0;
};

}  // namespace qlm
