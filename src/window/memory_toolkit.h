#pragma once
// The toolkit without windows: controls, list and boxes held in memory. Used by
// the command-line tool, the core's unit tests and the benchmarks. It behaves
// as the Qt window does for every operation of toolkit.h (the shared contract
// tests hold it to that) and adds hooks that let a test see and answer what a
// person would: the message boxes shown, answers for input boxes, menus and
// the chooser, the texts a control showed over time, the waits, and the
// request to end the process, which is recorded instead of carried out.
//
// Controls: every control of MainWindowLayout() exists from construction with
// its layout text and state, so a test can assert on exact captions from the
// start; names outside the layout are no controls (readers give the empty
// value, writers do nothing) and are noted in UnknownNames(), so that a
// misspelt name in the program shows up in a test.
//
// Threads: every call takes one mutex (the list has its own), so workers and
// the test's thread may call at will.
#include "window/game_list_find_index.h"
#include "window/toolkit.h"
#include "window/window_layout.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qlm {

// The list in memory. FindRow answers through a GameListFindIndex
// (game_list_find_index.h), kept up to date by every append and cell write
// and dropped by a sort, so finding a row costs O(log n), not a scan.
class MemoryGameList final : public GameList {
 public:
  MemoryGameList();
  ~MemoryGameList() override;

  int RowCount() const override;
  int AppendRow(std::string_view column0) override;
  int AppendRows(std::span<const RowTexts> rows) override;
  void PostRows(std::vector<RowTexts> rows) override;
  void PostPackedRows(std::vector<PackedCells> rows) override;
  std::string CellText(int row, int column) const override;
  void SetCellText(int row, int column, std::string_view text) override;
  RowTexts RowCells(int row) const override;
  std::vector<std::string> ColumnTexts(int column) const override;
  std::vector<std::string> CellTexts(int column, std::span<const int> rows) const override;
  void SetColumnTexts(int column, std::span<const std::string> texts) override;
  void SetCells(std::span<const CellUpdate> updates) override;
  void SetCellHints(std::span<const CellHint> hints) override;
  int FindRow(int column, std::string_view text) const override;
  std::vector<int> SelectedRows() const override;
  bool IsRowSelected(int row) const override;
  void SelectRow(int row) override;
  void DeselectRow(int row) override;
  void SetSelectedRows(std::span<const int> rows) override;
  int CurrentRow() const override;
  void MakeRowVisible(int row) override;
  void SetSortValue(int row, SortValue value) override;
  void SetSortValues(std::vector<SortValue> values) override;
  SortValue RowSortValue(int row) const override;
  void SortRows(const SortComparison& compare) override;
  bool IsEnabled() const override;
  void SetEnabled(bool enabled) override;

  // Told, on the calling thread and after the list's lock is released, when
  // a change of the selection or a sort makes another row (another index or
  // another game) the first selected one; with the new current row (-1: none).
  // The toolkit raises ListCurrentRowChanged from it.
  void SetCurrentRowObserver(std::function<void(int row)> observer);
  // What a click on a row does to the list: only `row` selected (-1 or a row
  // outside the list: none), and the observer told even when that row was the
  // first selected already.
  void SelectByClick(int row);

  // Test hooks.
  // The row last asked to be made visible, -1 before the first request.
  int LastVisibleRow() const;
  // How many sorts have run.
  int SortCount() const;
  // The mark of a cell: its row and column with no colour and no tooltip
  // when it has none (or is outside the list).
  CellHint HintOf(int row, int column) const;

 private:
  struct Row;

  bool ValidRow(int row) const;
  void WriteCellLocked(int row, int column, std::string_view text);
  void SortRowsLocked(const SortComparison& compare);
  // With mutex_ held: the first selected row, and whether it differs from
  // the one the observer was last told of (which it becomes); `force` counts
  // as a difference. nullopt when the observer need not be told.
  std::optional<int> CurrentRowChangeLocked(bool force = false);
  // Tells the observer of `row` when there is one; without mutex_ held.
  void TellCurrentRow(std::optional<int> row);
  // A span of rows is copied, a vector passed as an rvalue is moved from.
  template <typename Rows>
  int AppendRowsLocked(Rows&& rows);

  mutable std::mutex mutex_;
  // Rows live on the heap so that growing the list and sorting it move pointers only.
  std::vector<std::unique_ptr<Row>> rows_;
  // Built on demand by FindRow, hence mutable.
  mutable GameListFindIndex findIndex_;
  bool enabled_ = true;
  int lastVisibleRow_ = -1;
  int sortCount_ = 0;
  // The current row the observer was last told of, by index and by row.
  int toldRow_ = -1;
  const Row* toldRowData_ = nullptr;
  std::shared_ptr<const std::function<void(int row)>> currentRowObserver_;
};

// One input box as it was shown.
struct ShownInputBox {
  std::string title;
  std::string prompt;
  friend bool operator==(const ShownInputBox&, const ShownInputBox&) = default;
};

// One thing a person does in the watch-list dialog.
struct WatchListAction {
  enum class Kind { EditTarget, Remove, Check };
  Kind kind = Kind::Check;
  int row = -1;           // EditTarget: the row
  std::string text{};       // EditTarget: what is typed
  std::vector<int> rows{};  // Remove: the rows selected before the click
};

class MemoryToolkit final : public Toolkit {
 public:
  MemoryToolkit();
  ~MemoryToolkit() override;

  GameList& List() override;
  std::string Text(std::string_view name) const override;
  void SetText(std::string_view name, std::string_view text) override;
  bool IsEnabled(std::string_view name) const override;
  void SetEnabled(std::string_view name, bool enabled) override;
  bool IsAlwaysOnTop(std::string_view name) const override;
  void SetAlwaysOnTop(std::string_view name, bool onTop) override;
  Rgb TextColour(std::string_view name) const override;
  void SetTextColour(std::string_view name, Rgb colour) override;
  std::string ToolTip(std::string_view name) const override;
  void SetToolTip(std::string_view name, std::string_view text) override;
  int SelectedIndex(std::string_view name) const override;
  void SetSelectedIndex(std::string_view name, int index) override;
  int ItemCount(std::string_view name) const override;
  std::string ItemText(std::string_view name, int index) const override;
  bool IsChecked(std::string_view name) const override;
  void SetChecked(std::string_view name, bool checked) override;
  void SetFocus(std::string_view name) override;
  std::string FocusedControl() const override;
  void ShowMessage(std::string_view text, std::string_view title) override;
  std::optional<std::string> AskText(std::string_view prompt, std::string_view title) override;
  std::string ShowPopupMenu(std::string_view menu) override;
  ChooserOutcome RunRegionChooser() override;
  void OpenAddress(std::string_view url) override;
  bool IsCancelShown() const override;
  void SetCancelShown(bool shown) override;
  void ShowTotals(const TotalsView& view) override;
  void ShowPriceChart(const PriceChartView& view) override;
  void ShowWatchList(const WatchListView& view) override;
  void UpdateWatchList(const WatchListView& view) override;
  std::optional<std::string> AskSaveFilePath(const SaveFileRequest& request) override;
  void SetEventHandler(EventHandler handler) override;
  void Wait(int ms) override;
  void ProcessPendingEvents() override;
  void EndProcess(int exitCode) override;

  // Test hooks.
  MemoryGameList& MemoryList() { return list_; }

  // Message boxes shown so far, in order; each was dismissed at once.
  std::vector<ShownMessage> Messages() const;
  void ClearMessages();

  // Answers for the next input boxes, used in order (KeePassXC's setNextAnswer):
  // a text is typed and OK pressed, nullopt closes the box otherwise. An input
  // box with no answer queued is closed without OK.
  void SetNextInputAnswer(std::optional<std::string> answer);
  std::vector<ShownInputBox> InputBoxes() const;

  // Items chosen from the next popup menus, in order; a menu with no choice
  // queued is dismissed (""). The names of the menus shown so far.
  void SetNextMenuChoice(std::string item);
  std::vector<std::string> MenusShown() const;

  // What the next region choosers give, in order. A chooser with nothing
  // queued is closed without a button while its first region is selected,
  // as an untouched one would be.
  void SetNextChooserOutcome(ChooserOutcome outcome);
  int ChoosersShown() const;

  // Every text set on a control since construction (or the last clear), in
  // order, including repeats; the main window's list is its caption history.
  // Recording can be switched off for long runs.
  std::vector<std::string> TextHistory(std::string_view name) const;
  void SetTextHistoryEnabled(bool enabled);
  void ClearTextHistory();

  // Every always-on-top change, in order, as (window, on).
  std::vector<std::pair<std::string, bool>> AlwaysOnTopChanges() const;

  // Waits asked for, in order, in milliseconds. With waits skipped (for
  // benchmarks that leave out the fixed waits, and for fast tests) Wait
  // returns at once; otherwise it sleeps on the calling thread.
  std::vector<int> Waits() const;
  void SetWaitsSkipped(bool skipped);
  int PendingEventRuns() const;

  // The exit codes EndProcess was asked for, in order; the process goes on.
  std::vector<int> EndRequests() const;
  bool EndRequested() const;

  // What a person does. Each acts as the window would and raises its event on
  // the calling thread, unless the control (or the main window) is disabled
  // or is no control of that kind; then nothing changes and false is returned.
  // A click on a row makes it the only selected row (-1 deselects all) and
  // raises ListCurrentRowChanged.
  //
  // The program's own changes of the list raise ListCurrentRowChanged too,
  // on the calling thread, whenever they make another row the first selected
  // one (a selection, a sort), unless the list or the window is disabled.
  bool ClickButton(std::string_view name);
  bool ClickRow(int row);
  bool RightClickList();
  bool PressKey(std::string_view editBox, int key);
  // Moves the focus to `name` as a click would: like SetFocus (which raises
  // FocusLost for the edit box that had the focus, then FocusGained for
  // `name` when it is an edit box), but only to a control that takes input.
  bool MoveFocus(std::string_view name);
  // Opens the drop-down list, selects item `index` (-1 leaves the selection)
  // and closes it.
  bool CloseDropDown(std::string_view name, int index = -1);
  // A click on the cancel control, and Esc in the main window: each raises
  // CancelAsked while the control shows and the main window is enabled.
  bool ClickCancel();
  bool PressEscape();
  // Every show (true) and hide (false) of the cancel control, in order.
  std::vector<bool> CancelShownChanges() const;

  // The totals and chart dialogs shown so far, in order; each was closed at once.
  std::vector<TotalsView> TotalsShown() const;
  std::vector<PriceChartView> ChartsShown() const;
  // What a person does in the next watch-list dialog, in order, before
  // closing it; a dialog with nothing queued is closed at once. An action
  // the dialog does not allow then (a row it does not show, a disabled
  // button) is skipped, as the window would not take it, and so is typing
  // the target a row shows already.
  void SetNextWatchListActions(std::vector<WatchListAction> actions);
  // The watch-list dialogs as each was opened, in order.
  std::vector<WatchListView> WatchListsShown() const;
  // What the open watch-list dialog shows now, or the last one showed when
  // it was closed; nullopt before the first.
  std::optional<WatchListView> LastWatchList() const;
  bool WatchListOpen() const;
  // Answers for the next save-file dialogs, used in order: a path is chosen,
  // nullopt cancels. A dialog with no answer queued is cancelled.
  void SetNextSavePath(std::optional<std::string> path);
  std::vector<SaveFileRequest> SaveDialogsShown() const;

  // Addresses OpenAddress was asked to open, in order.
  std::vector<std::string> OpenedAddresses() const;

  // Names that were asked for but are no control of the main window, sorted.
  std::vector<std::string> UnknownNames() const;

 private:
  struct Control;

  Control* FindLocked(std::string_view name) const;
  // True when `name` is a control of `kind` that takes input now.
  bool TakesInput(std::string_view name, ControlKind kind) const;
  void Raise(UiEvent event);
  // Raises `event` unless its control or the main window is disabled.
  void RaiseIfEnabled(UiEvent event);
  // SetFocus (byPerson false) and MoveFocus (true: only to a control that takes input).
  bool MoveFocusTo(std::string_view name, bool byPerson);

  mutable std::mutex mutex_;
  MemoryGameList list_;
  std::map<std::string, std::unique_ptr<Control>, std::less<>> controls_;
  std::string focused_;
  bool recordTextHistory_ = true;
  bool skipWaits_ = false;
  std::vector<ShownMessage> messages_;
  std::deque<std::optional<std::string>> inputAnswers_;
  std::vector<ShownInputBox> inputBoxes_;
  std::deque<std::string> menuChoices_;
  std::vector<std::string> menusShown_;
  std::deque<ChooserOutcome> chooserOutcomes_;
  int choosersShown_ = 0;
  std::vector<std::pair<std::string, bool>> alwaysOnTopChanges_;
  std::vector<int> waits_;
  int pendingEventRuns_ = 0;
  std::vector<int> endRequests_;
  mutable std::set<std::string, std::less<>> unknownNames_;
  std::vector<std::string> openedAddresses_;
  std::vector<TotalsView> totalsShown_;
  std::vector<PriceChartView> chartsShown_;
  std::deque<std::vector<WatchListAction>> watchListActions_;
  std::vector<WatchListView> watchListsShown_;
  std::optional<WatchListView> watchList_;  // the open one's, or the last one's
  bool watchListOpen_ = false;
  bool cancelShown_ = false;
  std::vector<bool> cancelShownChanges_;
  std::deque<std::optional<std::string>> savePaths_;
  std::vector<SaveFileRequest> saveDialogs_;
  std::shared_ptr<const EventHandler> handler_;
};

}  // namespace qlm
