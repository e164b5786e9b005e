#pragma once
// The Qt side of the selection highlight (app/selection_highlight.h): an item
// painter for a list registered in HighlightTargets. Selected rows are drawn in
// the registered text and background colours in every cell, whether or not the
// list has the focus or its window is active; unselected rows keep the list's
// own colours; no row gets a focus rectangle. It only paints: clicks,
// selection and every other event of the list go on as before.
#include "app/selection_highlight.h"

#include <QStyledItemDelegate>

#include <string>

class QWidget;

namespace qlm {

class SelectionHighlightDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Paints for the list whose layout name is `listName`, with the colours
  // the table holds for it at the time of painting. `targets` must outlive
  // the delegate.
  SelectionHighlightDelegate(const HighlightTargets& targets, std::string listName, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const HighlightTargets& targets_;
  std::string listName_;
};

// Makes InstallSelectionHighlight take effect on the lists of `window`: each
// installation whose entry names `window` puts a SelectionHighlightDelegate on
// the entry's list (a QAbstractItemView found by its objectName) and, when
// asked, posts the list a repaint. `targets` must outlive `window`; the
// attachment ends with the window.
void AttachSelectionHighlight(HighlightTargets& targets, QWidget& window);

}  // namespace qlm
