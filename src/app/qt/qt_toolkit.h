#pragma once
// The toolkit contract (app/toolkit.h) over Qt widgets: the real window.
//
// Controls are the children of the main window, found by their objectName,
// which is their layout name (layout_builder.h builds them so); the window is
// addressed as kMainWindow (its own objectName). The game list is the
// QTableView named kGameListName over a GameListModel.
//
// Threads: the toolkit is made on the user-interface thread, and every call
// that touches a widget runs there: called on that thread it runs at once,
// called from a worker it is queued to that thread and the worker waits for
// it (ui_thread.h). One exception: a worker's SetText is queued and the
// worker goes on at once (a price query names each region it awaits, and
// need not wait for the label to be painted). The texts are written in the
// order they were set, before any later call of the same worker runs, and
// every call of the toolkit on the user-interface thread first writes the
// texts still queued, so no call can tell the difference. Reading an edit
// box from a worker does not wait either: the toolkit keeps the boxes' texts
// as they change. The user-interface
// thread never waits on a worker. A list sort's comparison therefore runs on
// the user-interface thread.
//
// Modal boxes (message box, input box, popup menu, region chooser) run a
// nested event loop on the user-interface thread, so the window stays painted
// and workers' calls go on being carried out meanwhile. Tests answer them
// through the modal hook, never by a person.
#include "window/toolkit.h"

#include <QPersistentModelIndex>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QPushButton;
class QTableView;
class QWidget;

namespace qlm {

class GameListModel;
class QtWatchListDialog;

// The list "超级列表框1" as a QTableView: cells and sort values live in its
// GameListModel, the selection in the view's selection model (whole rows).
class QtGameList final : public GameList {
 public:
  explicit QtGameList(QTableView& view);
  ~QtGameList() override;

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

  // The widgets; use them on the user-interface thread only. Null once the
  // view has been destroyed, after which every call answers the empty value.
  QTableView* View() const;
  GameListModel* Model() const;

 private:
  // Appends rows (texts or packed cells) taken over, queued from a worker.
  template <typename Row>
  void Post(std::vector<Row> rows);

  QPointer<QTableView> view_;
};

// A modal box about to run, as the modal hook sees it.
struct ModalRequest {
  enum class Kind { Message, Input, Menu, Chooser, Totals, Chart, SaveFile, WatchList };
  Kind kind = Kind::Message;
  std::string title;  // the box's title; a menu's name
  std::string text;   // a message's text, an input box's prompt, a save dialog's suggested name
  // The message dialog (a QDialog with one QDialogButtonBox), the
  // QInputDialog, the QMenu, the chooser dialog, the TotalsDialog, the
  // PriceChartDialog, the QFileDialog or the QtWatchListDialog. Valid until the
  // box has finished; the hook answers it by queueing work on it
  // (QTimer::singleShot(0, widget, ...)) that clicks, types or closes.
  QWidget* widget = nullptr;
};

class QtToolkit final : public Toolkit {
 public:
  using ModalHook = std::function<void(const ModalRequest& request)>;
  using EndProcessHandler = std::function<void(int exitCode)>;
  using RegionChooserRunner = std::function<ChooserOutcome()>;

  // `mainWindow` holds the controls. Make the toolkit on the user-interface
  // thread. A window without a list gets a hidden one, so List() always works.
  explicit QtToolkit(QWidget& mainWindow);
  ~QtToolkit() override;

  GameList& List() override;
  std::string Text(std::string_view name) const override;
  void SetText(std::string_view name, std::string_view text) override;
  bool IsEnabled(std::string_view name) const override;
  void SetEnabled(std::string_view name, bool enabled) override;
  bool IsAlwaysOnTop(std::string_view name) const override;
  void SetAlwaysOnTop(std::string_view name, bool onTop) override;
  Rgb TextColour(std::string_view name) const override;
  void SetTextColour(std::string_view name, Rgb colour) override;
  // QWidget::toolTip of the control.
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
  // A dialog with the title, the text and one OK button, no icon; the text is
  // plain text (never rich text), its "\r\n" line breaks shown as line
  // breaks, and it scrolls when the box would not fit on the screen.
  void ShowMessage(std::string_view text, std::string_view title) override;
  // A QInputDialog with an empty text field.
  std::optional<std::string> AskText(std::string_view prompt, std::string_view title) override;
  // The QMenu named `menu`, 3 pixels right of and below the mouse pointer;
  // its items react to either mouse button.
  std::string ShowPopupMenu(std::string_view menu) override;
  // The runner set by SetRegionChooser; without one, a plain chooser built
  // from RegionChooserLayout(), modal and always on top: its two buttons give
  // the language of their caption, closing it gives none.
  ChooserOutcome RunRegionChooser() override;
  // A TotalsDialog (report_dialogs.h) over the window, modal.
  void ShowTotals(const TotalsView& view) override;
  // A PriceChartDialog over the window, modal.
  void ShowPriceChart(const PriceChartView& view) override;
  // A QtWatchListDialog (watch_list_dialog.h) over the window, modal; its
  // events go to the event handler as the main window's do.
  void ShowWatchList(const WatchListView& view) override;
  // Redraws the open QtWatchListDialog; from any thread.
  void UpdateWatchList(const WatchListView& view) override;
  // Qt's own (not the platform's) QFileDialog for saving: the same dialog on
  // every desktop, and one a test can answer. Its default ending follows the
  // filter chosen; an existing file is overwritten only after asking.
  std::optional<std::string> AskSaveFilePath(const SaveFileRequest& request) override;
  // QDesktopServices::openUrl of the address, for http(s) addresses only.
  void OpenAddress(std::string_view url) override;
  // A QPushButton "取消" (objectName kCancelControl) just right of the
  // progress text of the label "price"; while it shows, Esc pressed on any
  // control of the main window (or on the window) is taken for a click.
  bool IsCancelShown() const override;
  void SetCancelShown(bool shown) override;
  // Events come from the widgets' own signals and an event filter: button
  // clicks, the list's current-row change (the first selected row becoming
  // another row, by the person or the program) and right click, the edit
  // boxes' key presses and focus changes, a drop-down list's popup closing
  // (raised once the box has taken the item picked).
  void SetEventHandler(EventHandler handler) override;
  // On the user-interface thread a local event loop for `ms` milliseconds; on
  // a worker a plain sleep.
  void Wait(int ms) override;
  // On the user-interface thread one round of its pending events; a worker
  // has none.
  void ProcessPendingEvents() override;
  // Runs the end-process handler on the calling thread. The default flushes
  // the C streams and ends the process at once with `exitCode` (std::_Exit),
  // whatever workers run: nothing of the program needs an orderly shutdown,
  // and the settings file is only ever replaced whole.
  void EndProcess(int exitCode) override;

  QWidget* MainWindow() const { return window_.data(); }
  QtGameList& QtList() { return *list_; }

  // Hooks for the program and its tests. Set them on the user-interface
  // thread before workers run.
  // Called on the user-interface thread right before each modal box runs.
  void SetModalHook(ModalHook hook);
  void SetEndProcessHandler(EndProcessHandler handler);
  void SetRegionChooser(RegionChooserRunner runner);
  // With waits skipped Wait returns at once (benchmarks leave out the fixed waits).
  void SetWaitsSkipped(bool skipped);
  // Names that were asked for but are no control of the window, sorted.
  std::vector<std::string> UnknownNames() const;

 private:
  // The control named `name` (the window itself for its own name); nullptr
  // and noted as unknown otherwise. User-interface thread only.
  QWidget* Control(std::string_view name) const;
  ChooserOutcome RunLayoutChooser();
  void RunModalHook(const ModalRequest& request) const;
  // SetText from a worker: queues the text and, when none was queued, a call
  // on the user-interface thread that writes them.
  void QueueText(std::string_view name, std::string_view text);
  // Writes the queued texts in order; user-interface thread only.
  void WriteQueuedTexts() const;
  // Connects the controls' signals to RaiseEvent; called once, on construction.
  void WireEvents();
  // Makes the cancel control, hidden, and watches the window's controls
  // for Esc; once, after WireEvents.
  void MakeCancelControl();
  // Hands `event` to the handler unless its control or the window is disabled.
  void RaiseEvent(UiEvent event);
  // Queues CheckCurrentRow, once however often it is asked before it runs;
  // `byPerson` (a click or key moved Qt's current index) raises the event
  // even when the first selected row is the one last raised.
  void ScheduleCurrentRowCheck(bool byPerson);
  // Raises ListCurrentRowChanged when the list's first selected row is
  // another row (index or game) than the one last raised.
  void CheckCurrentRow();
  friend class ControlEventFilter;

  QPointer<QWidget> window_;
  std::unique_ptr<QtGameList> list_;
  // Touched on the user-interface thread only.
  mutable std::map<std::string, QPointer<QWidget>, std::less<>> controls_;
  mutable std::set<std::string, std::less<>> unknownNames_;

  // Texts set by workers and not yet written (name, text), oldest first.
  mutable std::mutex queuedTextsMutex_;
  mutable std::vector<std::pair<std::string, std::string>> queuedTexts_;
  // Texts queued and not yet written (counted down as each is written).
  mutable std::atomic<int> textsPending_ = 0;
  // True while WriteQueuedTexts runs (user-interface thread only): texts
  // queued meanwhile wait for the next round, so they stay in order.
  mutable bool writingTexts_ = false;
  // The edit boxes' texts as they stand, kept on the user-interface thread
  // as they change, so that a worker reads a box without waiting for that
  // thread (a price query reads the 24 rate boxes). Read only while no text
  // is queued, so a worker always reads what it set.
  mutable std::mutex editTextsMutex_;
  std::map<std::string, std::string, std::less<>> editTexts_;

  mutable std::mutex hooksMutex_;
  ModalHook modalHook_;
  EndProcessHandler endProcess_;
  RegionChooserRunner chooser_;
  bool skipWaits_ = false;
  std::shared_ptr<const EventHandler> eventHandler_;
  // Watches the edit boxes and the drop-down popups and is the context of
  // the signal connections; a child of the window, deleted with the toolkit
  // so that no event reaches a toolkit that has gone.
  QPointer<QObject> eventFilter_;
  // The watch-list dialog while it is open (user-interface thread only).
  QPointer<QtWatchListDialog> watchList_;
  // The cancel control and Esc (user-interface thread only).
  QPointer<QPushButton> cancelButton_;
  bool cancelShown_ = false;
  // The current-row check (user-interface thread only): whether one is
  // queued, whether a person's action asked for it, and the row last raised.
  bool currentCheckQueued_ = false;
  bool currentCheckByPerson_ = false;
  int toldRow_ = -1;
  QPersistentModelIndex toldIndex_;
};

}  // namespace qlm
