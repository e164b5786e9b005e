#include "app/qt/qt_toolkit.h"

#include "app/qt/frame_pacer.h"
#include "app/qt/game_list_model.h"
#include "app/qt/report_dialogs.h"
#include "app/qt/watch_list_dialog.h"
#include "app/qt/layout_builder.h"
#include "app/qt/message_text.h"
#include "app/qt/ui_thread.h"
#include "window/window_layout.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QUrl>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace qlm {

namespace {

// The popup menu opens this far right of and below the mouse pointer.
constexpr int kMenuOffset = 3;

bool OwnEnabledState(const QWidget& widget) { return !widget.testAttribute(Qt::WA_ForceDisabled); }

// The rows a selection covers, ascending, each once.
std::vector<int> RowsOf(const QItemSelection& selection) {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : selection) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Whole rows of `model`: one range per run of consecutive rows.
QItemSelection WholeRows(const QAbstractItemModel& model, std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QItemSelection selection;
  const int lastColumn = model.columnCount() - 1;
  for (std::size_t at = 0; at < rows.size();) {
    std::size_t end = at + 1;
    while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
    selection.select(model.index(rows[at], kColumnOfferId), model.index(rows[end - 1], lastColumn));
    at = end;
  }
  return selection;
}

// Message texts break lines with "\r\n"; a Qt label would show the "\r" as a stray glyph.
QString DisplayText(std::string_view text) {
  QString shown = ToQString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

// The message box: title, plain text, one OK button, no icon. The text
// scrolls when it is too big for the screen: the free-offer notice can name
// hundreds of offers, and a box taller than the screen would put its OK
// button out of reach.
class MessageDialog final : public QDialog {
 public:
  MessageDialog(const QString& title, const QString& text) {
    setWindowTitle(title);
    auto* label = new MessageText(text);
    label->setObjectName(QStringLiteral("qlm_message_text"));
    label->setContentsMargins(kTextMargin, kTextMargin, kTextMargin, kTextMargin);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->setCenterButtons(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);

    // As big as the text asks, but no more than a share of the screen; the
    // scroll bars take the rest.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize room = screen != nullptr ? screen->availableGeometry().size() * 2 / 3 : QSize(800, 600);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize wanted = label->sizeHint();
    const bool tooWide = wanted.width() > room.width();
    const bool tooHigh = wanted.height() > room.height();
    scroll->setMinimumSize(std::clamp(wanted.width() + (tooHigh ? bar : 0), std::min(kMinimumWidth, room.width()), room.width()),
                           std::min(wanted.height() + (tooWide ? bar : 0), room.height()));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
  }

 private:
  static constexpr int kTextMargin = 8;
  // Narrower boxes would cut their title short.
  static constexpr int kMinimumWidth = 260;
};

}  // namespace

// ---------------------------------------------------------------------------
// QtGameList

QtGameList::QtGameList(QTableView& view) : view_(&view) {}
QtGameList::~QtGameList() = default;

QTableView* QtGameList::View() const { return view_.data(); }

GameListModel* QtGameList::Model() const { return view_ ? GameListModelOf(*view_) : nullptr; }

int QtGameList::RowCount() const {
  return OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    return model ? model->RowCount() : 0;
  });
}

int QtGameList::AppendRow(std::string_view column0) {
  const RowTexts row{std::string(column0)};
  return AppendRows(std::span<const RowTexts>(&row, 1));
}

int QtGameList::AppendRows(std::span<const RowTexts> rows) {
  return OnUiThread(view_.data(), [&] {
    GameListModel* model = Model();
    return model ? model->AppendRows(rows) : 0;
  });
}

template <typename Row>
void QtGameList::Post(std::vector<Row> rows) {
  if (!view_) return;
  if (QThread::currentThread() == view_->thread()) {
    if (GameListModel* model = Model()) model->AppendRows(std::move(rows));
    return;
  }
  // Queued without waiting: the worker parses the next batch while this one
  // is inserted. Calls are handled in the order they were made, so whatever
  // the worker asks next finds these rows in the list.
  // The view is the call's context: when it is gone, so is the call.
  QTableView* view = view_.data();
  QMetaObject::invokeMethod(
      view,
      [view, rows = std::move(rows)]() mutable {
        if (GameListModel* model = GameListModelOf(*view)) model->AppendRows(std::move(rows));
      },
      Qt::QueuedConnection);
}

void QtGameList::PostRows(std::vector<RowTexts> rows) { Post(std::move(rows)); }

void QtGameList::PostPackedRows(std::vector<PackedCells> rows) { Post(std::move(rows)); }

std::string QtGameList::CellText(int row, int column) const {
  return OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    return model ? model->Cell(row, column) : std::string();
  });
}

void QtGameList::SetCellText(int row, int column, std::string_view text) {
  OnUiThread(view_.data(), [&] {
    if (GameListModel* model = Model()) model->SetCell(row, column, text);
  });
}

RowTexts QtGameList::RowCells(int row) const {
  return OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    return model ? model->RowCells(row) : RowTexts();
  });
}

std::vector<std::string> QtGameList::ColumnTexts(int column) const {
  return OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    return model ? model->ColumnTexts(column) : std::vector<std::string>();
  });
}

std::vector<std::string> QtGameList::CellTexts(int column, std::span<const int> rows) const {
  return OnUiThread(view_.data(), [&] {
    std::vector<std::string> texts(rows.size());
    if (const GameListModel* model = Model()) {
      for (std::size_t i = 0; i < rows.size(); ++i) texts[i] = model->Cell(rows[i], column);
    }
    return texts;
  });
}

void QtGameList::SetColumnTexts(int column, std::span<const std::string> texts) {
  OnUiThread(view_.data(), [&] {
    if (GameListModel* model = Model()) model->SetColumnTexts(column, texts);
  });
}

void QtGameList::SetCells(std::span<const CellUpdate> updates) {
  OnUiThread(view_.data(), [&] {
    if (GameListModel* model = Model()) model->SetCells(updates);
  });
}

void QtGameList::SetCellHints(std::span<const CellHint> hints) {
  OnUiThread(view_.data(), [&] {
    if (GameListModel* model = Model()) model->SetCellHints(hints);
  });
}

int QtGameList::FindRow(int column, std::string_view text) const {
  return OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    return model ? model->FindRow(column, text) : -1;
  });
}

std::vector<int> QtGameList::SelectedRows() const {
  return OnUiThread(view_.data(), [&] {
    if (!view_ || !view_->selectionModel()) return std::vector<int>();
    return RowsOf(view_->selectionModel()->selection());
  });
}

bool QtGameList::IsRowSelected(int row) const {
  return OnUiThread(view_.data(), [&] {
    if (!view_ || !view_->selectionModel()) return false;
    const QItemSelection selection = view_->selectionModel()->selection();
    return std::any_of(selection.begin(), selection.end(),
                       [row](const QItemSelectionRange& range) { return range.top() <= row && row <= range.bottom(); });
  });
}

void QtGameList::SelectRow(int row) {
  OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    if (!model || !view_->selectionModel() || row < 0 || row >= model->RowCount()) return;
    view_->selectionModel()->select(WholeRows(*model, {row}), QItemSelectionModel::Select);
  });
}

void QtGameList::DeselectRow(int row) {
  OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    if (!model || !view_->selectionModel() || row < 0 || row >= model->RowCount()) return;
    view_->selectionModel()->select(WholeRows(*model, {row}), QItemSelectionModel::Deselect);
  });
}

void QtGameList::SetSelectedRows(std::span<const int> rows) {
  OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    if (!model || !view_->selectionModel()) return;
    std::vector<int> valid;
    valid.reserve(rows.size());
    for (int row : rows) {
      if (row >= 0 && row < model->RowCount()) valid.push_back(row);
    }
    if (valid.empty()) {
      view_->selectionModel()->clearSelection();
    } else {
      view_->selectionModel()->select(WholeRows(*model, std::move(valid)), QItemSelectionModel::ClearAndSelect);
    }
  });
}

int QtGameList::CurrentRow() const {
  return OnUiThread(view_.data(), [&] {
    if (!view_ || !view_->selectionModel()) return -1;
    int first = -1;
    for (const QItemSelectionRange& range : view_->selectionModel()->selection()) {
      if (first < 0 || range.top() < first) first = range.top();
    }
    return first;
  });
}

void QtGameList::MakeRowVisible(int row) {
  OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    if (!model || row < 0 || row >= model->RowCount()) return;
    // Scroll up or down only, as a report list does: take a column that is
    // showing and keep the horizontal position.
    int column = view_->columnAt(0);
    if (column < 0 || view_->isColumnHidden(column)) {
      column = 0;
      while (column < model->columnCount() && view_->isColumnHidden(column)) ++column;
    }
    if (column >= model->columnCount()) return;
    // Rows appended since the last paint have not reached the scroll bars yet.
    view_->doItemsLayout();
    const int horizontal = view_->horizontalScrollBar()->value();
    view_->scrollTo(model->index(row, column), QAbstractItemView::EnsureVisible);
    view_->horizontalScrollBar()->setValue(horizontal);
  });
}

void QtGameList::SetSortValue(int row, SortValue value) {
  OnUiThread(view_.data(), [&] {
    if (GameListModel* model = Model()) model->SetSortValue(row, std::move(value));
  });
}

void QtGameList::SetSortValues(std::vector<SortValue> values) {
  OnUiThread(view_.data(), [&] {
    if (GameListModel* model = Model()) model->SetSortValues(std::move(values));
  });
}

SortValue QtGameList::RowSortValue(int row) const {
  return OnUiThread(view_.data(), [&] {
    const GameListModel* model = Model();
    return model ? model->RowSortValue(row) : SortValue(std::int64_t{0});
  });
}

void QtGameList::SortRows(const SortComparison& compare) {
  OnUiThread(view_.data(), [&] {
    if (GameListModel* model = Model()) model->SortRows(compare);
  });
}

bool QtGameList::IsEnabled() const {
  return OnUiThread(view_.data(), [&] { return view_ && OwnEnabledState(*view_); });
}

void QtGameList::SetEnabled(bool enabled) {
  OnUiThread(view_.data(), [&] {
    if (view_) view_->setEnabled(enabled);
  });
}

// ---------------------------------------------------------------------------
// Events

// The key code an edit box reports: 13 for either Enter key, the upper-case
// letter or digit for those keys, Qt's own code (low 16 bits) otherwise.
int KeyCodeOf(const QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return kEnterKey;
  return key & 0xffff;
}

// Turns the edit boxes' key and focus events and the closing of a drop-down
// list's popup into toolkit events. Qt has no signal for either.
class ControlEventFilter final : public QObject {
 public:
  ControlEventFilter(QtToolkit& toolkit, QObject* parent) : QObject(parent), toolkit_(toolkit) {}

  // A drop-down popup's container, watched for the name of its box.
  void WatchPopup(QObject* popup, const QString& boxName) { popups_.emplace(popup, ToUtf8(boxName)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        // Esc while the cancel control shows stops the work, whichever
        // control of the window has the focus (none: the window itself).
        // Not a QShortcut: that follows the platform's idea of the active
        // window, which a closed popup menu can leave behind.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && toolkit_.cancelShown_ &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == toolkit_.window_) {
          toolkit_.RaiseEvent({EventKind::CancelAsked, std::string(kCancelControl)});
          return true;
        }
        if (qobject_cast<QLineEdit*>(watched)) {
          toolkit_.RaiseEvent({EventKind::EditKeyPressed, ToUtf8(watched->objectName()),
                               KeyCodeOf(*static_cast<QKeyEvent*>(event))});
        }
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        if (qobject_cast<QLineEdit*>(watched)) {
          const bool in = event->type() == QEvent::FocusIn;
          toolkit_.RaiseEvent({in ? EventKind::EditFocusGained : EventKind::EditFocusLost,
                               ToUtf8(watched->objectName())});
        }
        break;
      case QEvent::Hide: {
        const auto popup = popups_.find(watched);
        if (popup != popups_.end()) {
          // The popup hides before the box takes the item picked (QComboBox
          // hides it, then commits the click or Enter in the same event), so
          // the event is raised once that event has been handled whole.
          QMetaObject::invokeMethod(
              this, [this, name = popup->second] { toolkit_.RaiseEvent({EventKind::DropDownClosed, name}); },
              Qt::QueuedConnection);
        }
        break;
      }
      default:
        break;
    }
    return false;  // the widget still handles the event itself
  }

 private:
  QtToolkit& toolkit_;
  std::map<QObject*, std::string> popups_;
};

// ---------------------------------------------------------------------------
// QtToolkit

QtToolkit::QtToolkit(QWidget& mainWindow) : window_(&mainWindow) {
  auto* view = mainWindow.findChild<QTableView*>(ToQString(kGameListName));
  if (view == nullptr || GameListModelOf(*view) == nullptr) {
    view = MakeGameListView(&mainWindow);
    view->setObjectName(ToQString(kGameListName));
    view->hide();
  }
  list_ = std::make_unique<QtGameList>(*view);
  WireEvents();
  MakeCancelControl();
  // A worker's calls arrive one by one; the window shows them a frame at a time.
  if (mainWindow.isWindow() && mainWindow.findChild<FramePacer*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
    new FramePacer(mainWindow);
  }
}

void QtToolkit::MakeCancelControl() {
  QWidget* label = window_->findChild<QLabel*>(ToQString(kPriceLabel));
  auto* button = new QPushButton(ToQString(kCancelCaption), label != nullptr ? label->parentWidget() : window_.data());
  button->setObjectName(ToQString(kCancelControl));
  button->setToolTip(QStringLiteral("停止正在进行的查询 (Esc)"));
  button->setFocusPolicy(Qt::NoFocus);  // a click must not take the focus from a box being typed in
  button->hide();
  cancelButton_ = button;
  QObject::connect(button, &QAbstractButton::clicked, eventFilter_.data(),
                   [this] { RaiseEvent({EventKind::CancelAsked, std::string(kCancelControl)}); });
  // Esc: the key goes to the control with the focus, or to the window.
  window_->installEventFilter(eventFilter_.data());
  for (QWidget* control : window_->findChildren<QWidget*>()) control->installEventFilter(eventFilter_.data());
}

bool QtToolkit::IsCancelShown() const {
  return OnUiThread(window_.data(), [&] { return cancelButton_ && !cancelButton_->isHidden(); });
}

void QtToolkit::SetCancelShown(bool shown) {
  OnUiThread(window_.data(), [&] {
    if (!cancelButton_) return;
    if (shown) {
      // Just right of the longest progress text, so the button stays put
      // while the text names one region or currency after the other.
      if (const QLabel* label = window_->findChild<QLabel*>(ToQString(kPriceLabel))) {
        const int textWidth = label->fontMetrics().horizontalAdvance(QStringLiteral("正在查询 WWW 区域的价格"));
        const QSize size = cancelButton_->sizeHint();
        const int height = std::min(size.height(), label->height() + 4);
        cancelButton_->setGeometry(label->x() + textWidth + 12, label->y() + (label->height() - height) / 2,
                                   size.width(), height);
      }
      cancelButton_->raise();
    }
    cancelButton_->setVisible(shown);
    cancelShown_ = shown;
  });
}

void QtToolkit::WireEvents() {
  auto* filter = new ControlEventFilter(*this, window_.data());
  eventFilter_ = filter;
  for (QAbstractButton* button : window_->findChildren<QAbstractButton*>()) {
    if (qobject_cast<QRadioButton*>(button)) continue;  // radio buttons have no handlers
    QObject::connect(button, &QAbstractButton::clicked, filter, [this, button] {
      RaiseEvent({EventKind::ButtonClicked, ToUtf8(button->objectName())});
    });
  }
  for (QLineEdit* edit : window_->findChildren<QLineEdit*>()) {
    edit->installEventFilter(filter);
    // Kept for workers: the boxes that Control() finds by their names.
    const std::string name = ToUtf8(edit->objectName());
    if (name.empty() || KindOfControl(*edit) != ControlKind::EditBox ||
        window_->findChild<QWidget*>(edit->objectName()) != edit) {
      continue;
    }
    {
      std::lock_guard lock(editTextsMutex_);
      editTexts_[name] = ToUtf8(edit->text());
    }
    QObject::connect(edit, &QLineEdit::textChanged, filter, [this, name](const QString& text) {
      std::string utf8 = ToUtf8(text);
      std::lock_guard lock(editTextsMutex_);
      editTexts_[name] = std::move(utf8);
    });
    QObject::connect(edit, &QObject::destroyed, filter, [this, name] {
      std::lock_guard lock(editTextsMutex_);
      editTexts_.erase(name);
    });
  }
  for (QComboBox* box : window_->findChildren<QComboBox*>()) {
    // The popup is created with the box's view; its container window hides when it closes.
    QWidget* popup = box->view()->window();
    filter->WatchPopup(popup, box->objectName());
    popup->installEventFilter(filter);
  }
  if (QTableView* view = list_->View()) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, filter, [this] {
      RaiseEvent({EventKind::ListRightClicked, std::string(kGameListName)});
    });
    // The current row is the first selected row: any change of the
    // selection, or a sort, may make another row that. Qt's current index
    // moves only with the person's clicks and keys, which raise the event
    // even on the row that was current already.
    if (QItemSelectionModel* selection = view->selectionModel()) {
      QObject::connect(selection, &QItemSelectionModel::selectionChanged, filter,
                       [this] { ScheduleCurrentRowCheck(false); });
      QObject::connect(selection, &QItemSelectionModel::currentRowChanged, filter,
                       [this] { ScheduleCurrentRowCheck(true); });
    }
    if (QAbstractItemModel* model = view->model()) {
      QObject::connect(model, &QAbstractItemModel::layoutChanged, filter, [this] { ScheduleCurrentRowCheck(false); });
    }
  }
}

void QtToolkit::ScheduleCurrentRowCheck(bool byPerson) {
  currentCheckByPerson_ = currentCheckByPerson_ || byPerson;
  if (currentCheckQueued_ || eventFilter_.isNull()) return;
  currentCheckQueued_ = true;
  // After the click, key, selection or sort has been handled whole (the
  // view moves its current index before it updates the selection), and once
  // for many changes made by one handler.
  QMetaObject::invokeMethod(eventFilter_.data(), [this] { CheckCurrentRow(); }, Qt::QueuedConnection);
}

void QtToolkit::CheckCurrentRow() {
  currentCheckQueued_ = false;
  const bool byPerson = std::exchange(currentCheckByPerson_, false);
  const int row = list_->CurrentRow();
  // The same row only when it is at the same index and holds the same game:
  // the persistent index follows the game through sorts.
  const bool same = row == toldRow_ && (row < 0 || (toldIndex_.isValid() && toldIndex_.row() == row));
  if (same && !byPerson) return;
  toldRow_ = row;
  const GameListModel* model = list_->Model();
  toldIndex_ = row >= 0 && model != nullptr ? QPersistentModelIndex(model->index(row, kColumnOfferId)) : QPersistentModelIndex();
  RaiseEvent({EventKind::ListCurrentRowChanged, std::string(kGameListName), 0, row});
}

void QtToolkit::RaiseEvent(UiEvent event) {
  if (!window_ || !window_->isEnabled()) return;
  // The watch-list dialog's events come from its own enabled widgets.
  QWidget* control = event.control == kGameListName      ? static_cast<QWidget*>(list_->View())
                     : event.control == kWatchListDialog ? static_cast<QWidget*>(watchList_.data())
                                                         : Control(event.control);
  // isEnabled() is false for the control itself or any disabled ancestor.
  if (control == nullptr || !control->isEnabled()) return;
  std::shared_ptr<const EventHandler> handler;
  {
    std::lock_guard lock(hooksMutex_);
    handler = eventHandler_;
  }
  if (handler) (*handler)(event);
}

void QtToolkit::SetEventHandler(EventHandler handler) {
  std::lock_guard lock(hooksMutex_);
  eventHandler_ = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
}

void QtToolkit::OpenAddress(std::string_view url) {
  const QUrl address(ToQString(url), QUrl::StrictMode);
  const QString scheme = address.scheme();
  if (!address.isValid() || (scheme != "http" && scheme != "https")) return;
  OnUiThread(window_.data(), [&] { QDesktopServices::openUrl(address); });
}

QtToolkit::~QtToolkit() { delete eventFilter_.data(); }

QWidget* QtToolkit::Control(std::string_view name) const {
  // Every call on a control comes here first: what a worker has set is shown
  // before anything else is read or written.
  if (textsPending_.load(std::memory_order_acquire) > 0) WriteQueuedTexts();
  if (!window_ || name.empty()) return nullptr;
  if (ToQString(name) == window_->objectName()) return window_.data();
  const auto cached = controls_.find(name);
  if (cached != controls_.end() && !cached->second.isNull()) return cached->second.data();
  QWidget* found = window_->findChild<QWidget*>(ToQString(name));
  if (found == nullptr || !KindOfControl(*found)) {
    unknownNames_.emplace(name);
    return nullptr;
  }
  controls_[std::string(name)] = found;
  return found;
}

GameList& QtToolkit::List() { return *list_; }

std::string QtToolkit::Text(std::string_view name) const {
  const QWidget* window = window_.data();
  if (window != nullptr && QThread::currentThread() != window->thread() &&
      textsPending_.load(std::memory_order_acquire) == 0) {
    std::lock_guard lock(editTextsMutex_);
    if (const auto box = editTexts_.find(name); box != editTexts_.end()) return box->second;
  }
  return OnUiThread(window_.data(), [&] {
    const QWidget* control = Control(name);
    return control ? ControlText(*control) : std::string();
  });
}

void QtToolkit::SetText(std::string_view name, std::string_view text) {
  const QWidget* window = window_.data();
  if (window != nullptr && QThread::currentThread() != window->thread()) {
    QueueText(name, text);
    return;
  }
  if (QWidget* control = Control(name)) SetControlText(*control, text);
}

void QtToolkit::QueueText(std::string_view name, std::string_view text) {
  bool first = false;
  {
    std::lock_guard lock(queuedTextsMutex_);
    first = queuedTexts_.empty();
    queuedTexts_.emplace_back(std::string(name), std::string(text));
    textsPending_.fetch_add(1, std::memory_order_release);
  }
  // The filter lives and dies with the toolkit: once it has gone, so has the call.
  if (first) QMetaObject::invokeMethod(eventFilter_.data(), [this] { WriteQueuedTexts(); }, Qt::QueuedConnection);
}

void QtToolkit::WriteQueuedTexts() const {
  if (writingTexts_) return;
  std::vector<std::pair<std::string, std::string>> texts;
  {
    std::lock_guard lock(queuedTextsMutex_);
    texts.swap(queuedTexts_);
  }
  writingTexts_ = true;
  for (const auto& [name, text] : texts) {
    if (QWidget* control = Control(name)) SetControlText(*control, text);
    textsPending_.fetch_sub(1, std::memory_order_release);
  }
  writingTexts_ = false;
}

bool QtToolkit::IsEnabled(std::string_view name) const {
  return OnUiThread(window_.data(), [&] {
    const QWidget* control = Control(name);
    return control != nullptr && OwnEnabledState(*control);
  });
}

void QtToolkit::SetEnabled(std::string_view name, bool enabled) {
  OnUiThread(window_.data(), [&] {
    if (QWidget* control = Control(name)) control->setEnabled(enabled);
  });
}

bool QtToolkit::IsAlwaysOnTop(std::string_view name) const {
  return OnUiThread(window_.data(), [&] {
    const QWidget* control = Control(name);
    return control != nullptr && KindOfControl(*control) == ControlKind::Window &&
           control->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  });
}

void QtToolkit::SetAlwaysOnTop(std::string_view name, bool onTop) {
  OnUiThread(window_.data(), [&] {
    QWidget* control = Control(name);
    if (control == nullptr || KindOfControl(*control) != ControlKind::Window) return;
    QWindow* handle = control->windowHandle();
    if (handle != nullptr && control->isVisible()) {
      // Changing a shown widget's flags would hide it; tell the window system
      // directly and bring the widget's own record in line.
      handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
      control->overrideWindowFlags(handle->flags());
    } else {
      control->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
  });
}

Rgb QtToolkit::TextColour(std::string_view name) const {
  return OnUiThread(window_.data(), [&] {
    const QWidget* control = Control(name);
    return control && KindOfControl(*control) == ControlKind::EditBox ? EditTextColour(*control) : Rgb{};
  });
}

void QtToolkit::SetTextColour(std::string_view name, Rgb colour) {
  OnUiThread(window_.data(), [&] {
    QWidget* control = Control(name);
    if (control && KindOfControl(*control) == ControlKind::EditBox) SetEditTextColour(*control, colour);
  });
}

std::string QtToolkit::ToolTip(std::string_view name) const {
  return OnUiThread(window_.data(), [&] {
    const QWidget* control = Control(name);
    return control ? ToUtf8(control->toolTip()) : std::string();
  });
}

void QtToolkit::SetToolTip(std::string_view name, std::string_view text) {
  OnUiThread(window_.data(), [&] {
    if (QWidget* control = Control(name)) control->setToolTip(ToQString(text));
  });
}

int QtToolkit::SelectedIndex(std::string_view name) const {
  return OnUiThread(window_.data(), [&] {
    const auto* box = qobject_cast<const QComboBox*>(Control(name));
    return box ? box->currentIndex() : -1;
  });
}

void QtToolkit::SetSelectedIndex(std::string_view name, int index) {
  OnUiThread(window_.data(), [&] {
    auto* box = qobject_cast<QComboBox*>(Control(name));
    if (box && index >= -1 && index < box->count()) box->setCurrentIndex(index);
  });
}

int QtToolkit::ItemCount(std::string_view name) const {
  return OnUiThread(window_.data(), [&] {
    const auto* box = qobject_cast<const QComboBox*>(Control(name));
    return box ? box->count() : 0;
  });
}

std::string QtToolkit::ItemText(std::string_view name, int index) const {
  return OnUiThread(window_.data(), [&] {
    const auto* box = qobject_cast<const QComboBox*>(Control(name));
    if (!box || index < 0 || index >= box->count()) return std::string();
    return ToUtf8(box->itemText(index));
  });
}

bool QtToolkit::IsChecked(std::string_view name) const {
  return OnUiThread(window_.data(), [&] {
    const auto* radio = qobject_cast<const QRadioButton*>(Control(name));
    return radio != nullptr && radio->isChecked();
  });
}

void QtToolkit::SetChecked(std::string_view name, bool checked) {
  OnUiThread(window_.data(), [&] {
    auto* radio = qobject_cast<QRadioButton*>(Control(name));
    if (radio == nullptr) return;
    if (checked || !radio->autoExclusive()) {
      radio->setChecked(checked);
      return;
    }
    // Qt keeps one button of an exclusive set checked; the program may clear
    // the checked one and leave none, so lift the exclusion for that moment.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
  });
}

void QtToolkit::SetFocus(std::string_view name) {
  OnUiThread(window_.data(), [&] {
    QWidget* control = Control(name);
    if (control == nullptr) return;
    const std::optional<ControlKind> kind = KindOfControl(*control);
    if (kind == ControlKind::Window || kind == ControlKind::Menu) return;
    control->setFocus(Qt::OtherFocusReason);
  });
}

std::string QtToolkit::FocusedControl() const {
  return OnUiThread(window_.data(), [&] {
    if (!window_) return std::string();
    // The focus may sit in a part of a control (a drop-down list's field):
    // the control is the nearest named one above it.
    for (QWidget* widget = window_->focusWidget(); widget != nullptr && widget != window_; widget = widget->parentWidget()) {
      if (!widget->objectName().isEmpty() && KindOfControl(*widget) && Control(ToUtf8(widget->objectName())) == widget) {
        return ToUtf8(widget->objectName());
      }
    }
    return std::string();
  });
}

void QtToolkit::RunModalHook(const ModalRequest& request) const {
  ModalHook hook;
  {
    std::lock_guard lock(hooksMutex_);
    hook = modalHook_;
  }
  if (hook) hook(request);
}

void QtToolkit::ShowMessage(std::string_view text, std::string_view title) {
  OnUiThread(window_.data(), [&] {
    // No parent: the box must take clicks even while the main window is
    // disabled, which a box owned by it would not.
    MessageDialog box(ToQString(title), DisplayText(text));
    // The caller waits for OK, but the window stays usable meanwhile (as a
    // box shown from a worker thread always was): "退出" must still end the
    // program while the free-offer list or a fatal message is up.
    box.setWindowModality(Qt::NonModal);
    bool answered = false;
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, [&] {
      answered = true;
      loop.quit();
    });
    RunModalHook({ModalRequest::Kind::Message, std::string(title), std::string(text), &box});
    if (answered) return;
    box.show();
    loop.exec();
  });
}

std::optional<std::string> QtToolkit::AskText(std::string_view prompt, std::string_view title) {
  return OnUiThread(window_.data(), [&]() -> std::optional<std::string> {
    QInputDialog dialog;
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ToQString(title));
    dialog.setLabelText(ToQString(prompt));
    dialog.setTextValue(QString());
    RunModalHook({ModalRequest::Kind::Input, std::string(title), std::string(prompt), &dialog});
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return ToUtf8(dialog.textValue());
  });
}

std::string QtToolkit::ShowPopupMenu(std::string_view menu) {
  return OnUiThread(window_.data(), [&] {
    auto* popup = qobject_cast<QMenu*>(Control(menu));
    if (popup == nullptr) return std::string();
    RunModalHook({ModalRequest::Kind::Menu, std::string(menu), std::string(), popup});
    const QAction* chosen = popup->exec(QCursor::pos() + QPoint(kMenuOffset, kMenuOffset));
    return chosen != nullptr && !chosen->isSeparator() ? ToUtf8(chosen->text()) : std::string();
  });
}

void QtToolkit::ShowTotals(const TotalsView& view) {
  OnUiThread(window_.data(), [&] {
    TotalsDialog dialog(view, window_.data());
    RunModalHook({ModalRequest::Kind::Totals, view.title, view.summary, &dialog});
    dialog.exec();
  });
}

void QtToolkit::ShowPriceChart(const PriceChartView& view) {
  OnUiThread(window_.data(), [&] {
    PriceChartDialog dialog(view, window_.data());
    RunModalHook({ModalRequest::Kind::Chart, view.title, view.gameName, &dialog});
    dialog.exec();
  });
}

void QtToolkit::ShowWatchList(const WatchListView& view) {
  OnUiThread(window_.data(), [&] {
    QtWatchListDialog dialog(view, [this](UiEvent event) { RaiseEvent(std::move(event)); }, window_.data());
    watchList_ = &dialog;
    RunModalHook({ModalRequest::Kind::WatchList, view.title, view.summary, &dialog});
    dialog.exec();
    watchList_ = nullptr;
  });
}

void QtToolkit::UpdateWatchList(const WatchListView& view) {
  OnUiThread(window_.data(), [&] {
    if (watchList_) watchList_->Show(view);
  });
}

std::optional<std::string> QtToolkit::AskSaveFilePath(const SaveFileRequest& request) {
  return OnUiThread(window_.data(), [&]() -> std::optional<std::string> {
    QFileDialog dialog(window_.data(), ToQString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Started from the desktop menu the working folder is no place to save in.
    dialog.setDirectory(QDir::homePath());
    QStringList filters;
    for (const std::string& filter : request.filters) filters << ToQString(filter);
    dialog.setNameFilters(filters);
    // A name typed without an ending gets the one of the filter chosen.
    const auto suffixOf = [](const QString& filter) {
      const qsizetype dot = filter.indexOf(QStringLiteral("*."));
      return dot < 0 ? QString() : filter.mid(dot + 2).section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 0, 0);
    };
    if (!filters.isEmpty()) dialog.setDefaultSuffix(suffixOf(filters.front()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffixOf](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    dialog.selectFile(ToQString(request.suggestedName));
    RunModalHook({ModalRequest::Kind::SaveFile, request.title, request.suggestedName, &dialog});
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return ToUtf8(chosen.front());
  });
}

ChooserOutcome QtToolkit::RunRegionChooser() {
  RegionChooserRunner runner;
  {
    std::lock_guard lock(hooksMutex_);
    runner = chooser_;
  }
  return OnUiThread(window_.data(), [&] { return runner ? runner() : RunLayoutChooser(); });
}

ChooserOutcome QtToolkit::RunLayoutChooser() {
  QDialog dialog;
  BuildLayout(dialog, RegionChooserLayout());
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  ChooserOutcome outcome;
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    QObject::connect(button, &QPushButton::clicked, &dialog, [&outcome, &dialog, button] {
      outcome.language = ControlText(*button);
      dialog.accept();
    });
  }
  RunModalHook({ModalRequest::Kind::Chooser, ControlText(dialog), std::string(), &dialog});
  dialog.exec();
  // Whether by a button or by closing, the chooser gives the region shown last.
  if (const auto* regions = dialog.findChild<QComboBox*>()) outcome.regionName = ControlText(*regions);
  return outcome;
}

void QtToolkit::Wait(int ms) {
  {
    std::lock_guard lock(hooksMutex_);
    if (skipWaits_) return;
  }
  if (window_ && QThread::currentThread() == window_->thread()) {
    if (ms <= 0) {
      QCoreApplication::processEvents();
      return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return;
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void QtToolkit::ProcessPendingEvents() {
  if (window_ && QThread::currentThread() == window_->thread()) QCoreApplication::processEvents();
}

void QtToolkit::EndProcess(int exitCode) {
  EndProcessHandler handler;
  {
    std::lock_guard lock(hooksMutex_);
    handler = endProcess_;
  }
  if (handler) {
    handler(exitCode);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void QtToolkit::SetModalHook(ModalHook hook) {
  std::lock_guard lock(hooksMutex_);
  modalHook_ = std::move(hook);
}

void QtToolkit::SetEndProcessHandler(EndProcessHandler handler) {
  std::lock_guard lock(hooksMutex_);
  endProcess_ = std::move(handler);
}

void QtToolkit::SetRegionChooser(RegionChooserRunner runner) {
  std::lock_guard lock(hooksMutex_);
  chooser_ = std::move(runner);
}

void QtToolkit::SetWaitsSkipped(bool skipped) {
  std::lock_guard lock(hooksMutex_);
  skipWaits_ = skipped;
}

std::vector<std::string> QtToolkit::UnknownNames() const {
  return OnUiThread(window_.data(), [&] { return std::vector<std::string>(unknownNames_.begin(), unknownNames_.end()); });
}

}  // namespace qlm
