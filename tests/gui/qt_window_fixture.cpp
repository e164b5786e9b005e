#include "qt_window_fixture.h"

#include "app/qt/game_list_model.h"
#include "app/qt/layout_builder.h"
#include "window/window_layout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QMetaObject>
#include <QTableView>
#include <QTest>

#include <thread>

namespace qlm::test {

QtWindowHarness::QtWindowHarness() : window_(std::make_unique<QWidget>()) {
  BuildLayout(*window_, MainWindowLayout());
  ui_ = std::make_unique<QtToolkit>(*window_);
  answerer_ = std::make_unique<ModalAnswerer>(*ui_);
  ui_->SetEndProcessHandler([this](int exitCode) {
    std::lock_guard lock(endMutex_);
    endRequests_.push_back(exitCode);
  });
  window_->show();
  // Focus events reach only the active window, as on a desktop.
  window_->activateWindow();
  [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window_.get(), 2000);
}

QtWindowHarness::~QtWindowHarness() {
  answerer_.reset();
  ui_.reset();
  window_.reset();
}

void QtWindowHarness::RunOnWorker(std::function<void()> work) {
  QEventLoop loop;
  std::thread worker([&] {
    work();
    // Queued: handled inside loop.exec() even if the work ends before it starts.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

namespace {

template <typename Widget>
Widget* Find(QWidget& window, std::string_view name) {
  return window.findChild<Widget*>(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
}

}  // namespace

void QtWindowHarness::ClickButton(std::string_view name) {
  if (auto* button = Find<QAbstractButton>(*window_, name)) QTest::mouseClick(button, Qt::LeftButton);
}

void QtWindowHarness::ClickRow(int row) {
  auto* view = Find<QTableView>(*window_, kGameListName);
  if (view == nullptr || view->model() == nullptr) return;
  // The first column that shows on screen (some columns have width 0).
  int column = 0;
  while (column < view->model()->columnCount() && view->columnWidth(column) <= 0) ++column;
  const QModelIndex index = view->model()->index(row, column);
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
  QCoreApplication::processEvents();  // the row event is raised once the click is handled
}

void QtWindowHarness::RightClickList() {
  auto* view = Find<QTableView>(*window_, kGameListName);
  if (view == nullptr) return;
  const QPoint at = view->viewport()->rect().center();
  // What a right click delivers to the list, after the mouse events.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &event);
}

void QtWindowHarness::PressKey(std::string_view editBox, int key) {
  auto* edit = Find<QLineEdit>(*window_, editBox);
  if (edit == nullptr) return;
  if (key == kEnterKey) {
    QTest::keyClick(edit, Qt::Key_Return);
  } else {
    QTest::keyClick(edit, static_cast<Qt::Key>(key));
  }
}

void QtWindowHarness::ClickCancel() {
  auto* button = Find<QAbstractButton>(*window_, kCancelControl);
  // A hidden button takes no click, as for a person.
  if (button == nullptr || !button->isVisible()) return;
  QTest::mouseClick(button, Qt::LeftButton);
}

void QtWindowHarness::PressEscape() {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr || target->window() != window_.get()) target = window_.get();
  QTest::keyClick(target, Qt::Key_Escape);
}

void QtWindowHarness::CloseDropDown(std::string_view name, int index) {
  auto* box = Find<QComboBox>(*window_, name);
  // A disabled box does not open, as for a person's key.
  if (box == nullptr || !box->isEnabled()) return;
  // Opened with its key, the item picked with the keys on the popup's list
  // (or the popup closed with Escape), as a person does it.
  QTest::keyClick(box, Qt::Key_F4);
  QAbstractItemView* items = box->view();
  if (index >= 0) {
    QTest::keyClick(items, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(items, Qt::Key_Down);
    QTest::keyClick(items, Qt::Key_Return);
  } else {
    QTest::keyClick(items, Qt::Key_Escape);
  }
  QCoreApplication::processEvents();
}

std::vector<int> QtWindowHarness::EndRequests() {
  std::lock_guard lock(endMutex_);
  return endRequests_;
}

}  // namespace qlm::test

namespace qlm::test {

CellHint QtWindowHarness::HintOf(int row, int column) {
  CellHint hint{row, column, std::nullopt, {}};
  const GameListModel* model = ui_->QtList().Model();
  if (model == nullptr) return hint;
  const QModelIndex index = model->index(row, column);
  const QVariant colour = model->data(index, Qt::ForegroundRole);
  if (colour.canConvert<QBrush>()) {
    const QColor shown = colour.value<QBrush>().color();
    hint.colour = Rgb{static_cast<std::uint8_t>(shown.red()), static_cast<std::uint8_t>(shown.green()),
                      static_cast<std::uint8_t>(shown.blue())};
  }
  const QString tip = model->data(index, Qt::ToolTipRole).toString();
  if (tip != model->data(index, Qt::DisplayRole).toString()) hint.toolTip = tip.toStdString();
  const QVariant trend = model->data(index, GameListModel::TrendRole);
  if (trend.isValid()) hint.trend = static_cast<CellTrend>(trend.toInt());
  return hint;
}

}  // namespace qlm::test
