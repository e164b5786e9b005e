/*
 * Lays a second QTableView over the left edge of a list view, showing only the list's first few
 * visible columns, while sharing the list's model, selection model and item delegate.
 * FreezeLeadingColumns builds and sets up that overlay, then hands it to a FrozenColumns helper,
 * owned by the overlay, which re-places it whenever the list or its viewport is resized and gives
 * the list the focus on a click. Vertical scroll bars are wired both ways so rows scroll together.
 * A width dragged on a frozen column in either header is copied to the other. A right click on the
 * overlay is passed on as the list's own context-menu request. Call it once, after the list's
 * widths and hidden states are set.
 */
#include "app/qt/frozen_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

#include <vector>

namespace qlm {
namespace {

// Keeps the overlay on the list's left edge and in step with it.
class FrozenColumns final : public QObject {
 public:
  // The helper is a child of the overlay and is deleted with it. It filters three objects: the
  // list and the list's viewport (for their resizes) and the overlay's viewport (for clicks).
  FrozenColumns(QTableView& view, QTableView& frozen, std::vector<int> columns)
      : QObject(&frozen), view_(&view), frozen_(&frozen), columns_(std::move(columns)) {
    view.installEventFilter(this);
    view.viewport()->installEventFilter(this);
    frozen.viewport()->installEventFilter(this);
  }

  // A linear search over at most `count` columns, which is two for the game list.
  bool IsFrozen(int column) const {
    for (int frozen : columns_) {
      if (frozen == column) return true;
    }
    return false;
  }

  // The width is the sum of the frozen columns' widths, e.g. 60 + 200 = 260. The overlay sits
  // inside the list's frame, and its height spans the header plus the viewport, so that its own
  // header covers the list's header.
  void Place() {
    // A QPointer turns null once its widget is destroyed; after that there is nothing to place.
    if (!view_ || !frozen_) return;
    int width = 0;
    for (int column : columns_) width += view_->columnWidth(column);
    const int frame = view_->frameWidth();
    frozen_->setGeometry(frame, frame, width, view_->viewport()->height() + view_->horizontalHeader()->height());
  }

 protected:
  // It always returns false, so every event still reaches the list and the overlay; the filter
  // only watches.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!view_ || !frozen_) return false;
    // A viewport resize changes the height the overlay must cover, even when the list's outer size
    // stays the same.
    if (event->type() == QEvent::Resize && (watched == view_ || watched == view_->viewport())) Place();
    // The list keeps the keyboard: a click on the frozen columns gives it the focus.
    if (event->type() == QEvent::MouseButtonPress && watched == frozen_->viewport() && view_->isEnabled()) {
      // The overlay has NoFocus, so without this a click on it would leave the keyboard focus
      // wherever it was.
      view_->setFocus(Qt::MouseFocusReason);
    }
    return false;
  }

 private:
  QPointer<QTableView> view_;
  QPointer<QTableView> frozen_;
  std::vector<int> columns_;
};

}  // namespace

// Without a model no overlay is made, and the result is nullptr.
QTableView* FreezeLeadingColumns(QTableView& view, int count) {
  QAbstractItemModel* model = view.model();
  if (model == nullptr) return nullptr;
  std::vector<int> columns;
  // Visible columns are taken in order until `count` are found; e.g. with column 0 hidden and a
  // count of 2, the frozen columns are 1 and 2.
  for (int column = 0; column < model->columnCount() && static_cast<int>(columns.size()) < count; ++column) {
    if (!view.isColumnHidden(column)) columns.push_back(column);
  }

  // As a child of the list, the overlay is destroyed with it.
  auto* frozen = new QTableView(&view);
  frozen->setObjectName(QString::fromLatin1(kFrozenColumnsName));
  frozen->setModel(model);
  // With the same selection model, a selection made in either view is one and the same selection.
  frozen->setSelectionModel(view.selectionModel());
  frozen->setItemDelegate(view.itemDelegate());
  // The same look and behaviour as the list, without a frame, scroll bars or
  // a focus of its own.
  frozen->setFocusPolicy(Qt::NoFocus);
  frozen->setFrameShape(QFrame::NoFrame);
  frozen->setSelectionBehavior(view.selectionBehavior());
  frozen->setSelectionMode(view.selectionMode());
  frozen->setEditTriggers(view.editTriggers());
  frozen->setShowGrid(view.showGrid());
  frozen->setWordWrap(view.wordWrap());
  frozen->setTextElideMode(view.textElideMode());
  frozen->setCornerButtonEnabled(false);
  frozen->setTabKeyNavigation(false);
  frozen->setVerticalScrollMode(view.verticalScrollMode());
  frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen->setAutoFillBackground(true);

  QHeaderView* rows = frozen->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(1);
  // The rows line up with the list's rows only while both use this one fixed height.
  rows->setDefaultSectionSize(view.verticalHeader()->defaultSectionSize());
  QHeaderView* header = frozen->horizontalHeader();
  header->setDefaultAlignment(view.horizontalHeader()->defaultAlignment());
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  header->setSectionsMovable(false);
  header->setMinimumSectionSize(0);
  // The overlay's header has the height of the list's header, so that both views start their first
  // row at the same y.
  header->setFixedHeight(view.horizontalHeader()->sizeHint().height());

  // Every column is hidden in the overlay except the frozen ones, whose widths are copied from the
  // list.
  for (int column = 0; column < model->columnCount(); ++column) {
    bool shown = false;
    for (int kept : columns) shown = shown || kept == column;
    frozen->setColumnHidden(column, !shown);
    if (shown) frozen->setColumnWidth(column, view.columnWidth(column));
  }

  // The helper is the context of the width connections below, so they end when it does.
  auto* keeper = new FrozenColumns(view, *frozen, columns);
  // Rows scroll together; widths follow whichever header was dragged.
  QObject::connect(frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, view.verticalScrollBar(),
                   &QAbstractSlider::setValue);
  // This runs both ways without looping: QAbstractSlider::setValue emits valueChanged only when
  // the value really changes.
  QObject::connect(view.verticalScrollBar(), &QAbstractSlider::valueChanged, frozen->verticalScrollBar(),
                   &QAbstractSlider::setValue);
  QObject::connect(view.horizontalHeader(), &QHeaderView::sectionResized, keeper,
                   [keeper, frozen](int column, int, int size) {
                     // Any other column is hidden in the overlay, so its width does not matter
                     // there.
                     if (!keeper->IsFrozen(column)) return;
                     frozen->setColumnWidth(column, size);
                     // A wider frozen column makes the overlay itself wider.
                     keeper->Place();
                   });
  QObject::connect(frozen->horizontalHeader(), &QHeaderView::sectionResized, keeper,
                   [keeper, &view](int column, int, int size) {
                     if (!keeper->IsFrozen(column)) return;
                     view.setColumnWidth(column, size);
                     keeper->Place();
                   });
  // A right click on the frozen columns is a right click on the list.
  frozen->setContextMenuPolicy(Qt::CustomContextMenu);
  // The point is mapped through global coordinates, from the overlay's viewport into the list's
  // viewport.
  QObject::connect(frozen, &QWidget::customContextMenuRequested, &view, [&view, frozen](const QPoint& at) {
    // A list without a custom menu policy gets nothing: the right click on the overlay is dropped.
    if (view.contextMenuPolicy() == Qt::CustomContextMenu) {
      emit view.customContextMenuRequested(view.viewport()->mapFromGlobal(frozen->viewport()->mapToGlobal(at)));
    }
  });

  // The overlay must be drawn above the list's viewport, which is also a child of the list.
  view.viewport()->stackUnder(frozen);
  // The first placement; after this the helper's resize filter keeps it placed.
  keeper->Place();
  frozen->show();
  return frozen;
}

}  // namespace qlm
