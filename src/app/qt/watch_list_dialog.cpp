/*
 * Builds the watch-list dialog and redraws it from each WatchListView it is given. The person's
 * edits, removals and checks become UiEvents passed to `raise_`, and nothing in the view is
 * changed here. Show rebuilds every cell. It records the selection by offer id rather than by row,
 * and restores that selection and the scroll position afterwards. The `filling_` flag lets
 * OnItemChanged tell Show's own writes apart from a target the person typed. A target edit is
 * raised through a queued call, because the program's answer is another Show, and that must not
 * run inside the item's change signal.
 */
#include "app/qt/watch_list_dialog.h"

#include "app/qt/header_icons.h"
#include "app/qt/layout_builder.h"
#include "app/selection_highlight.h"
#include "support/region_table.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace qlm {
namespace {

// A marked row: the pale form of the list's highlight orange behind it.
const QColor kMarkedRowColour(255, 228, 214);
// The column count comes from the title table, and the static_assert in Show ties each row's cell
// list to it.
constexpr int kColumnCount = static_cast<int>(std::size(kWatchListColumnTitles));

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

QLabel* PlainLabel(const char* objectName) {
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(objectName));
  label->setTextFormat(Qt::PlainText);  // game names come from the catalogue
  label->setWordWrap(true);
  return label;
}

// Every cell can be selected. Only a cell built with `editable` set accepts the edit triggers, and
// Show passes that only for the target column.
QTableWidgetItem* Cell(const std::string& text, bool editable = false) {
  auto* item = new QTableWidgetItem(ToQString(text));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable) flags |= Qt::ItemIsEditable;
  item->setFlags(flags);
  return item;
}

}  // namespace

// Show(view) runs at the end, after every widget it writes to exists, so the first view is drawn
// like any later one.
QtWatchListDialog::QtWatchListDialog(const WatchListView& view, std::function<void(UiEvent event)> raise,
                                     QWidget* parent)
    : QDialog(parent), raise_(std::move(raise)) {
  setObjectName(QStringLiteral("WatchListDialog"));

  summary_ = PlainLabel("watchSummary");
  status_ = PlainLabel("watchStatus");

  // The table starts with no rows. Show sets the row count from the view.
  table_ = new QTableWidget(0, kColumnCount);
  table_->setObjectName(QStringLiteral("watchTable"));
  QStringList titles;
  for (const std::string_view title : kWatchListColumnTitles) titles << ToQString(title);
  table_->setHorizontalHeaderLabels(titles);
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Only the target's cells are editable (their item flags say so).
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  table_->setWordWrap(false);
  // Each column is as wide as its content. Column 0, the game name, then takes whatever width is
  // left.
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  connect(table_, &QTableWidget::itemChanged, this, &QtWatchListDialog::OnItemChanged);
  // Selected rows as the game list draws its own, focused or not.
  QPalette palette = table_->palette();
  // Both colour groups get the same colours, so the selection keeps its orange when the table
  // loses the focus.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight, ToQColor(kHighlightBackgroundColour));
    palette.setColor(group, QPalette::HighlightedText, ToQColor(kHighlightTextColour));
  }
  table_->setPalette(palette);

  check_ = new QPushButton(ToQString(kWatchCheckCaption));
  check_->setObjectName(QStringLiteral("watchCheck"));
  remove_ = new QPushButton(ToQString(kWatchRemoveCaption));
  remove_->setObjectName(QStringLiteral("watchRemove"));
  auto* close = new QPushButton(ToQString(kWatchCloseCaption));
  close->setObjectName(QStringLiteral("watchClose"));
  // Enter in a target's cell commits the edit, not the dialog.
  for (QPushButton* button : {check_, remove_, close}) button->setAutoDefault(false);
  // Without a `raise` callback the button does nothing.
  connect(check_, &QPushButton::clicked, this, [this] {
    if (raise_) raise_(UiEvent{EventKind::WatchCheckClicked, std::string(kWatchListDialog)});
  });
  connect(remove_, &QPushButton::clicked, this, &QtWatchListDialog::OnRemove);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(check_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(table_, 1);
  layout->addWidget(status_);
  layout->addLayout(buttons);
  Show(view);
  resize(1100, 520);
}

// Show can be called again with the dialog open. The old rows are replaced, not appended to.
void QtWatchListDialog::Show(const WatchListView& view) {
  setWindowTitle(ToQString(view.title));
  summary_->setText(ToQString(view.summary));
  status_->setText(ToQString(view.status));
  check_->setEnabled(view.checkEnabled);
  remove_->setEnabled(view.removeEnabled);

  // What the person had selected and where the table stood, by offer.
  QSet<QString> selected;
  // Offer ids, not row numbers, are kept, so a selected offer stays selected even when the new
  // view puts it on another row.
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    if (QTableWidgetItem* name = table_->item(index.row(), 0)) selected.insert(name->data(kOfferIdRole).toString());
  }
  // The scroll position is taken before the row count changes, because setRowCount can move it.
  const int scrolled = table_->verticalScrollBar()->value();

  // Setting items fires itemChanged. With this flag set, OnItemChanged ignores those changes.
  filling_ = true;
  // Row-based selection would point at whatever offer now sits on those rows. It is cleared here
  // and rebuilt by offer id below.
  table_->clearSelection();
  table_->setRowCount(static_cast<int>(view.rows.size()));
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    const WatchListRow& row = view.rows[i];
    const int r = static_cast<int>(i);
    auto* name = Cell(row.name);
    name->setData(kOfferIdRole, ToQString(row.offerId));
    name->setToolTip(ToQString(row.offerId));
    QTableWidgetItem* cells[] = {name,
                                 Cell(row.target, /*editable=*/true),
                                 Cell(row.cheapestRegion),
                                 Cell(row.cheapestCny),
                                 Cell(row.lowCny),
                                 Cell(row.lowRegion),
                                 Cell(row.lowDate),
                                 Cell(row.lastCheck),
                                 Cell(row.mark)};
    static_assert(std::size(cells) == static_cast<std::size_t>(kColumnCount));
    // Column 2 is the cheapest region. It carries the region's flag and its number under
    // kRegionRole.
    cells[2]->setIcon(RegionFlagIcon(row.cheapestRegionIndex));
    cells[2]->setData(kRegionRole, row.cheapestRegionIndex);
    // Columns 1, 3 and 4 hold the target and the two prices, and they are right-aligned.
    for (const int amount : {1, 3, 4}) cells[amount]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cells[1]->setToolTip(QStringLiteral("双击或直接输入目标价 (元); 留空表示价格创历史新低时提醒"));
    for (int c = 0; c < kColumnCount; ++c) {
      // A marked row gets the pale background on every cell, not just on the mark.
      if (!row.mark.empty()) cells[c]->setBackground(kMarkedRowColour);
      table_->setItem(r, c, cells[c]);
    }
    // On a marked row the mark, in the last column, is drawn bold.
    if (!row.mark.empty()) {
      QFont bold = cells[kColumnCount - 1]->font();
      bold.setBold(true);
      cells[kColumnCount - 1]->setFont(bold);
    }
    if (selected.contains(ToQString(row.offerId))) {
      // Selecting column 0 with the Rows flag selects the whole row.
      table_->selectionModel()->select(table_->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  filling_ = false;
  // The scroll position is restored last, once all rows are in place.
  table_->verticalScrollBar()->setValue(scrolled);
}

void QtWatchListDialog::OnItemChanged(QTableWidgetItem* item) {
  if (filling_ || item == nullptr || item->column() != kWatchTargetColumn || !raise_) return;
  UiEvent event{EventKind::WatchTargetEdited, std::string(kWatchListDialog)};
  // The row number matches the index into view.rows, because Show writes rows in the view's order.
  event.row = item->row();
  event.text = ToUtf8(item->text());
  // Raised once the edit has ended: the answer redraws the table, which
  // must not happen inside the item's own change.
  QMetaObject::invokeMethod(
      this, [this, event = std::move(event)] { raise_(event); }, Qt::QueuedConnection);
}

void QtWatchListDialog::OnRemove() {
  if (!raise_) return;
  UiEvent event{EventKind::WatchRemoveClicked, std::string(kWatchListDialog)};
  // selectedRows gives one index per fully selected row, in no promised order. They are sorted
  // ascending. The event is raised even when nothing is selected, with an empty list.
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) event.rows.push_back(index.row());
  std::sort(event.rows.begin(), event.rows.end());
  raise_(std::move(event));
}

}  // namespace qlm
