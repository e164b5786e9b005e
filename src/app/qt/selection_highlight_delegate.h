#pragma once
// The Qt side of the selection highlight (app/selection_highlight.h): an item
// painter for a list registered in HighlightTargets. Selected rows are drawn in
// the registered text and background colours in every cell, whether or not the
// list has the focus or its window is active; unselected rows keep the list's
// own colours; no row gets a focus rectangle. A cell marked with a trend
// (CellHint::trend) gets an arrow at its right end, in the mark's colour, or
// in the highlight's text colour on a selected row, so a change stays visible
// under the highlight. A cell's tooltip is its mark's, or its text when the
// text does not fit the cell; a cell that shows all of its text has none.
// It only paints and answers tooltips: clicks, selection and every other event
// of the list go on as before.
#include "app/selection_highlight.h"

#include <QStyledItemDelegate>

#include <string>

class QAbstractItemView;
class QHelpEvent;
class QWidget;

namespace qlm {

class SelectionHighlightDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Paints for the list whose layout name is `listName`, with the colours
  // the table holds for it at the time of painting. `targets` must outlive
  // the delegate; without a table (before the highlight is installed) the
  // style's own selection colours are used, arrows and tooltips all the same.
  SelectionHighlightDelegate(const HighlightTargets* targets, std::string listName, QObject* parent = nullptr);

  bool HasTargets() const { return targets_ != nullptr; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  // The arrow: its size, its distance from the cell's right edge, and the
  // room the text leaves for it.
  static constexpr int kArrowWidth = 7;
  static constexpr int kArrowHeight = 5;
  static constexpr int kArrowMargin = 3;
  static constexpr int kArrowRoom = kArrowWidth + 2 * kArrowMargin;

  static CellTrend TrendOf(const QModelIndex& index);
  static void PaintArrow(QPainter& painter, const QRect& cell, CellTrend trend, const QColor& colour);

  const HighlightTargets* targets_;
  std::string listName_;
};

// Makes InstallSelectionHighlight take effect on the lists of `window`: each
// installation whose entry names `window` puts a SelectionHighlightDelegate on
// the entry's list (a QAbstractItemView found by its objectName) and, when
// asked, posts the list a repaint. `targets` must outlive `window`; the
// attachment ends with the window.
void AttachSelectionHighlight(HighlightTargets& targets, QWidget& window);

}  // namespace qlm
