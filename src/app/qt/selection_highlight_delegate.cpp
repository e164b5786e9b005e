#include "app/qt/selection_highlight_delegate.h"

#include "app/qt/layout_builder.h"
#include "app/qt/ui_thread.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace qlm {

namespace {

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace

SelectionHighlightDelegate::SelectionHighlightDelegate(const HighlightTargets& targets, std::string listName,
                                                       QObject* parent)
    : QStyledItemDelegate(parent), targets_(targets), listName_(std::move(listName)) {}

void SelectionHighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  QStyleOptionViewItem cell(option);
  initStyleOption(&cell, index);
  const std::optional<HighlightTarget> target = targets_.Find(listName_);
  if (!target) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The style would draw its own selection colours (muted when the list lacks
  // the focus) and a focus rectangle on the current row: take both states
  // away and paint the row as an ordinary one in the chosen colours.
  const bool selected = cell.state.testFlag(QStyle::State_Selected);
  cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  if (selected) {
    cell.backgroundBrush = ToQColor(target->backgroundColour);
    cell.palette.setColor(QPalette::Text, ToQColor(target->textColour));
    painter->fillRect(cell.rect, cell.backgroundBrush);
  }
  const QWidget* widget = cell.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

void AttachSelectionHighlight(HighlightTargets& targets, QWidget& window) {
  QPointer<QWidget> guarded(&window);
  targets.SetInstaller([&targets, guarded](const HighlightTarget& target, bool postUpdate) {
    OnUiThread(guarded.data(), [&] {
      if (guarded.isNull() || ToUtf8(guarded->objectName()) != target.window) return;
      auto* list = guarded->findChild<QAbstractItemView*>(ToQString(target.control));
      if (list == nullptr || target.control.empty()) return;
      if (!qobject_cast<SelectionHighlightDelegate*>(list->itemDelegate())) {
        list->setItemDelegate(new SelectionHighlightDelegate(targets, target.control, list));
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
