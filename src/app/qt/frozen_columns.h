#pragma once
// The game list's first visible columns ("类型" and "游戏名称") kept in view
// while the list scrolls sideways through its 24 price columns, as spreadsheet
// programs freeze them: a second table view over the same model and the same
// selection model, laid over the list's left edge and showing those columns
// only. It is a view and nothing more: the list's rows, selection, events and
// contract are the list's own. A click, a right click or the wheel on it acts
// on the list.
#include <QTableView>

namespace qlm {

// The objectName of the overlay, a child of the list's view.
inline constexpr char kFrozenColumnsName[] = "qlm_frozen_columns";

// Freezes the first `count` columns of `view` that are not hidden. Call once
// the columns' widths and hidden states are set; later changes of those
// widths (by the person dragging either header) are followed. Returns the
// overlay, owned by `view`.
QTableView* FreezeLeadingColumns(QTableView& view, int count);

}  // namespace qlm
