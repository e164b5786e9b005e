// The list model as a view sees it: headers, alignment, and change reports in
// ranges (never a reset), with the selection following a sort. Qt's model
// tester watches every model here and aborts the test on a broken promise of
// the item-model interface.
#include "window/game_list_columns.h"
#include "app/qt/game_list_model.h"
#include "app/qt/header_icons.h"
#include "app/qt/layout_builder.h"
#include "support/region_table.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>

#include <memory>

namespace qlm {
namespace {

// Builds the view through MakeGameListView and checks each column against its entry in
// GameListHeadings: a heading of width 0 must be a hidden column, any other must have exactly that
// width, and a header icon must exist exactly when the heading names one other than kNoHeaderIcon.
TEST(GameListView, ShowsTheColumnsWithTitlesWidthsAndIcons) {
  std::unique_ptr<QTableView> view(MakeGameListView(nullptr));
  const QAbstractItemModel& model = *view->model();
  // In Fatal mode the tester aborts the test as soon as the model breaks a rule of the item-model
  // interface while the checks below query it.
  const QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(model.columnCount(), kGameListColumns);
  int icons = 0;
  for (int column = 0; column < kGameListColumns; ++column) {
    SCOPED_TRACE(column);
    const GameListHeading& expected = GameListHeadings()[static_cast<std::size_t>(column)];
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), ToQString(expected.title));
    EXPECT_EQ(view->isColumnHidden(column), expected.width == 0);
    if (expected.width > 0) {
      EXPECT_EQ(view->columnWidth(column), expected.width);
    }
    const QVariant icon = model.headerData(column, Qt::Horizontal, Qt::DecorationRole);
    EXPECT_EQ(icon.isValid(), expected.headerIcon != kNoHeaderIcon);
    if (icon.isValid()) {
      ++icons;
      EXPECT_FALSE(icon.value<QIcon>().isNull());
    }
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);
  }
  // The count of columns with an icon is the number of headings that name one, so adding or
  // removing a heading icon means changing this number too.
  EXPECT_EQ(icons, 26);
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
  // For a person to look at: the header with its flags and the two drawn icons.
  view->resize(1288, 60);
  view->show();
  view->horizontalHeader()->grab().save(QStringLiteral(QLM_GUI_ARTIFACT_DIR "/game-list-header.png"));
}

TEST(HeaderIcons, EveryRegionHasItsFlagAndTheTwoDrawnIconsShow) {
  for (const RegionInfo& region : RegionTable()) {
    SCOPED_TRACE(std::string(region.countryCode));
    const QPixmap flag = RegionFlag(region.countryCode);
    ASSERT_FALSE(flag.isNull());
    EXPECT_EQ(flag.size(), QSize(16, 11));
  }
  EXPECT_TRUE(RegionFlag("XX").isNull());
  const auto icons = MakeHeaderIcons();
  for (const QPixmap& icon : icons) EXPECT_EQ(icon.size(), QSize(kHeaderIconWidth, kHeaderIconHeight));
  // The logo is orange at its rim, the magnifier has a see-through corner.
  const QImage logo = icons[kLogoHeaderIcon].toImage();
  const QColor rim = logo.pixelColor(8, 2);
  EXPECT_GT(rim.red(), 200);
  EXPECT_LT(rim.blue(), 80);
  EXPECT_EQ(icons[kMagnifierHeaderIcon].toImage().pixelColor(15, 0).alpha(), 0);
  // The European flag is the Union's, not some country's.
  EXPECT_EQ(RegionFlag("EU").toImage(), QPixmap(":/flags/EU.png").toImage());
}

// The model keeps the UTF-8 bytes it was given: Cell and RawTextRole return them unchanged, and
// only the display role turns them into a QString, through fromUtf8.
TEST(GameListModel, KeepsBytesAndConvertsOnlyForShow) {
  GameListModel model;
  const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const std::string name = "Battlefield™ 1 & Co \xE6\xB8\xB8";  // ends in 游's bytes
  // The row holds four texts, so the name sits in column 3.
  model.AppendRows(std::vector<RowTexts>{{"id", "本体(DGS)", "", name}});
  EXPECT_EQ(model.Cell(0, 3), name);
  EXPECT_EQ(model.data(model.index(0, 3)).toString(), QString::fromUtf8(name.c_str()));
  EXPECT_EQ(model.data(model.index(0, 3), GameListModel::RawTextRole).toByteArray().toStdString(), name);
  EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
}

// A spy on each change signal shows that appends, cell updates and sorts are each reported as one
// ranged signal, and that modelReset is never sent.
TEST(GameListModel, ReportsChangesInRangesAndNeverResets) {
  GameListModel model;
  const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

  std::vector<RowTexts> batch;
  for (int i = 0; i < 500; ++i) batch.push_back({"id" + std::to_string(i)});
  model.AppendRows(batch);
  model.AppendRows(batch);
  model.AppendRows(std::vector<RowTexts>{});
  ASSERT_EQ(inserted.count(), 2);  // one per batch, none for an empty one
  // The rowsInserted arguments are (parent, first, last): the second batch of 500 takes rows 500
  // to 500 + 500 - 1 = 999.
  EXPECT_EQ(inserted[1][1].toInt(), 500);
  EXPECT_EQ(inserted[1][2].toInt(), 999);

  // The three updates go out as one dataChanged over their bounding box: rows 3 to 7 (the lowest
  // and highest row) and columns 6 to 29.
  model.SetCells(std::vector<CellUpdate>{{3, 6, "1"}, {7, 8, "2"}, {5, 29, "3"}});
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(3, 6));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(7, 29));
  // Writing the text a cell already holds sends nothing, so the next report comes from
  // SetColumnTexts: two texts in column 31 cover rows 0 to 1.
  model.SetCell(3, 6, "1");  // unchanged: no report
  model.SetColumnTexts(31, std::vector<std::string>{"a", "b"});
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[1][1].toModelIndex(), model.index(1, 31));

  // A comparator that calls every pair equal leaves the order as it is, so no layoutChanged is
  // sent.
  model.SortRows([](const SortValue&, const SortValue&) { return 0; });  // nothing moves
  EXPECT_EQ(layout.count(), 0);
  // Row 999, which holds "id499" from the second batch, is the only row given a sort value of 1;
  // the comparator puts larger values first, so that row moves to the top in one layoutChanged.
  model.SetSortValue(999, std::int64_t{1});
  model.SortRows([](const SortValue& a, const SortValue& b) {
    return static_cast<int>(std::get<std::int64_t>(b) - std::get<std::int64_t>(a));
  });
  EXPECT_EQ(layout.count(), 1);
  EXPECT_EQ(model.Cell(0, 0), "id499");
  EXPECT_EQ(reset.count(), 0);
}

// The view's own selection model must follow the rows when the model reorders them, both the
// selected row and the current index.
TEST(GameListModel, SortMovesTheViewsSelectionAndCurrentRow) {
  std::unique_ptr<QTableView> view(MakeGameListView(nullptr));
  GameListModel& model = *GameListModelOf(*view);
  const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<RowTexts> rows;
  for (int i = 0; i < 6; ++i) rows.push_back({"id" + std::to_string(i)});
  model.AppendRows(rows);
  QItemSelectionModel& selection = *view->selectionModel();
  // Row 1 is selected and the current index is (4, 3); NoUpdate moves the current index without
  // touching the selection.
  selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection.setCurrentIndex(model.index(4, 3), QItemSelectionModel::NoUpdate);
  // Reverse the rows.
  model.SetSortValues({std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}});
  model.SortRows([](const SortValue& a, const SortValue& b) {
    return static_cast<int>(std::get<std::int64_t>(b) - std::get<std::int64_t>(a));
  });
  EXPECT_EQ(model.Cell(0, 0), "id5");
  EXPECT_TRUE(selection.isRowSelected(4, QModelIndex()));
  EXPECT_EQ(selection.selectedRows().size(), 1);
  EXPECT_EQ(selection.currentIndex(), model.index(1, 3));
}

}  // namespace
}  // namespace qlm
