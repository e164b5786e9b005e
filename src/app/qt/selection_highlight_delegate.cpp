#include "app/qt/selection_highlight_delegate.h"

#include "app/qt/frozen_columns.h"
#include "app/qt/game_list_model.h"
#include "app/qt/layout_builder.h"
#include "app/qt/ui_thread.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QHelpEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace qlm {

namespace {

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace

SelectionHighlightDelegate::SelectionHighlightDelegate(const HighlightTargets* targets, std::string listName,
                                                       QObject* parent)
    : QStyledItemDelegate(parent), targets_(targets), listName_(std::move(listName)) {}

void SelectionHighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  QStyleOptionViewItem cell(option);
  initStyleOption(&cell, index);
  const CellTrend trend = TrendOf(index);
  const QRect whole = cell.rect;
  // An arrow keeps its room at the cell's right end; the text stops before it.
  if (trend != CellTrend::None) cell.rect.setRight(cell.rect.right() - kArrowRoom);
  const std::optional<HighlightTarget> target =
      targets_ != nullptr ? targets_->Find(listName_) : std::optional<HighlightTarget>();
  const bool selected = cell.state.testFlag(QStyle::State_Selected);
  QColor arrowColour = cell.palette.color(QPalette::Text);
  if (const QVariant mark = index.data(Qt::ForegroundRole); mark.canConvert<QBrush>()) {
    arrowColour = mark.value<QBrush>().color();
  }
  const QWidget* widget = cell.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  if (target) {
    // The style would draw its own selection colours (muted when the list
    // lacks the focus) and a focus rectangle on the current row: take both
    // states away and paint the row as an ordinary one in the chosen colours.
    cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (selected) {
      cell.backgroundBrush = ToQColor(target->backgroundColour);
      cell.palette.setColor(QPalette::Text, ToQColor(target->textColour));
      painter->fillRect(whole, cell.backgroundBrush);
      // The mark's colour gives way to the highlight; its arrow stays, in
      // the highlight's text colour.
      arrowColour = ToQColor(target->textColour);
    }
  } else if (selected) {
    arrowColour = cell.palette.color(QPalette::HighlightedText);
  }
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  if (trend != CellTrend::None) PaintArrow(*painter, whole, trend, arrowColour);
}

CellTrend SelectionHighlightDelegate::TrendOf(const QModelIndex& index) {
  const QVariant trend = index.data(GameListModel::TrendRole);
  if (!trend.isValid()) return CellTrend::None;
  switch (trend.toInt()) {
    case static_cast<int>(CellTrend::Down):
      return CellTrend::Down;
    case static_cast<int>(CellTrend::Up):
      return CellTrend::Up;
    default:
      return CellTrend::None;
  }
}

void SelectionHighlightDelegate::PaintArrow(QPainter& painter, const QRect& cell, CellTrend trend,
                                            const QColor& colour) {
  // A small filled triangle at the cell's right end, pointing down for a
  // price that fell and up for one that rose.
  const int right = cell.right() - kArrowMargin;
  const int left = right - kArrowWidth;
  const int middle = (left + right + 1) / 2;
  const int top = cell.center().y() - kArrowHeight / 2;
  const int bottom = top + kArrowHeight;
  QPolygon arrow;
  if (trend == CellTrend::Down) {
    arrow << QPoint(left, top) << QPoint(right, top) << QPoint(middle, bottom);
  } else {
    arrow << QPoint(left, bottom) << QPoint(right, bottom) << QPoint(middle, top);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPolygon(arrow);
  painter.restore();
}

bool SelectionHighlightDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  const QString tip = index.data(Qt::ToolTipRole).toString();
  // A mark's own tooltip always; the cell's text only when it is cut short.
  QString shown;
  if (!tip.isEmpty() && tip != text) {
    shown = tip;
  } else if (!text.isEmpty()) {
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QStyle* style = view != nullptr ? view->style() : QApplication::style();
    // The text's own room as the style lays the cell out: less its margins
    // and an arrow's room.
    int room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view).width() -
               2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, view) + 1);
    if (TrendOf(index) != CellTrend::None) room -= kArrowRoom;
    if (cell.fontMetrics.horizontalAdvance(text) > room) shown = text;
  }
  if (shown.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  QToolTip::showText(event->globalPos(), shown, view, option.rect);
  return true;
}

void AttachSelectionHighlight(HighlightTargets& targets, QWidget& window) {
  QPointer<QWidget> guarded(&window);
  targets.SetInstaller([&targets, guarded](const HighlightTarget& target, bool postUpdate) {
    OnUiThread(guarded.data(), [&] {
      if (guarded.isNull() || ToUtf8(guarded->objectName()) != target.window) return;
      auto* list = guarded->findChild<QAbstractItemView*>(ToQString(target.control));
      if (list == nullptr || target.control.empty()) return;
      const auto* current = qobject_cast<SelectionHighlightDelegate*>(list->itemDelegate());
      if (current == nullptr || !current->HasTargets()) {
        auto* delegate = new SelectionHighlightDelegate(&targets, target.control, list);
        list->setItemDelegate(delegate);
        // The columns kept in view while the list scrolls sideways are a
        // view of their own over the same rows.
        for (QAbstractItemView* frozen : list->findChildren<QAbstractItemView*>(QString(kFrozenColumnsName))) {
          frozen->setItemDelegate(delegate);
        }
      }
      if (postUpdate) {
        QPointer<QWidget> viewport(list->viewport());
        QTimer::singleShot(0, viewport, [viewport] {
          if (viewport) viewport->update();
        });
      }
    });
  });
}

}  // namespace qlm
