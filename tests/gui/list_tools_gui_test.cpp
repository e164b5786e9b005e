// The list tools in the real Qt window, wired through the toolkit's event
// handler as the main window wires them: typing into the search box, Enter,
// focus moving in and out, the sort box's popup closing; and the hidden probe
// button.
#include "catalogue/game_list_fill.h"
#include "app/about.h"
#include "listtools/list_tools.h"
#include "window/window_layout.h"
#include "qt_window_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <string>
#include <vector>

namespace qlm {
namespace {

class ListToolsGuiTest : public ::testing::Test {
 protected:
  ListToolsGuiTest() {
    harness_.Ui().SetEventHandler(
        [this](const UiEvent& event) { HandleListToolsEvent(cache_, harness_.Ui(), event); });
    std::vector<RowTexts> rows;
    const char* names[][4] = {
        {"1", "DLC", "IRONCLAD_RACING", "鐵甲競速"},
        {"2", "本体(S)", "EMBER_KNIGHTS", "餘燼騎士"},
        {"3", "本体", "HARBOR_KINGS", "港口之王"},
        {"4", "订阅", "IRONCLAD_PASS", "鐵甲競速 通行證"},
    };
    for (const auto& name : names) {
      RowTexts row(kGameListColumns);
      row[kColumnOfferId] = name[0];
      row[kColumnType] = name[1];
      row[kColumnItemName] = name[2];
      row[kColumnDisplayName] = name[3];
      rows.push_back(std::move(row));
    }
    harness_.Ui().List().AppendRows(rows);
    harness_.Window().activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(&harness_.Window()));
  }

  template <typename T>
  T* Find(std::string_view name) {
    return harness_.Window().findChild<T*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  }

  std::vector<std::string> Ids() { return harness_.Ui().List().ColumnTexts(kColumnOfferId); }
  std::vector<int> Selected() { return harness_.Ui().List().SelectedRows(); }

  ListToolsCache cache_;
  test::QtWindowHarness harness_;
};

TEST_F(ListToolsGuiTest, TypingAndEnterSearchesTheList) {
  auto* search = Find<QLineEdit>(kSearchBox);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(search->text().toStdString(), kSearchHint);

  search->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(search->text(), "");  // the hint went when the box got the focus
  EXPECT_EQ(harness_.Ui().TextColour(kSearchBox), kSearchTextColour);

  // Chinese comes in through an input method as committed text, not as keys.
  search->insert(QString::fromUtf8("铁甲竞速"));
  QTest::keyClicks(search, QStringLiteral(" "));
  EXPECT_TRUE(Selected().empty()) << "typing alone does not search";
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "4", "2", "3"}));
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));

  search->clear();
  QTest::keyClick(search, Qt::Key_Enter);  // the keypad's Enter, on an empty box
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "4", "2", "3"}));

  Find<QTableView>(kGameListName)->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(search->text().toStdString(), kSearchHint);
  EXPECT_EQ(harness_.Ui().TextColour(kSearchBox), kHintColour);
}

TEST_F(ListToolsGuiTest, ClosingTheSortBoxSortsEvenWithoutAChange) {
  auto* box = Find<QComboBox>(kSortBox);
  ASSERT_NE(box, nullptr);
  box->setCurrentIndex(static_cast<int>(SortOrder::SaleType));
  harness_.Ui().List().SelectRow(2);  // "3"
  box->showPopup();
  box->hidePopup();
  QApplication::processEvents();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"4", "2", "3", "1"}));
  EXPECT_EQ(Selected(), (std::vector<int>{2}));  // the selection moved with its row

  harness_.Ui().List().SetCellText(0, kColumnType, "DLC");  // "4" is now a DLC
  box->showPopup();
  box->hidePopup();
  QApplication::processEvents();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"2", "3", "4", "1"}));
}

// Picked through the real popup, the list is sorted by the item picked, not
// by the one before: with the mouse, with the keys, and closed without a pick.
TEST_F(ListToolsGuiTest, PickingAnOrderInThePopupSortsByIt) {
  auto* box = Find<QComboBox>(kSortBox);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->currentIndex(), static_cast<int>(SortOrder::OnSale));
  QAbstractItemView* items = box->view();

  // The mouse: the popup opened by a click, then "按游戏名称排序" clicked.
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return items->isVisible(); }, 2000));
  // Qt takes a release this soon after the opening click as the end of that click.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  const QModelIndex byName = items->model()->index(static_cast<int>(SortOrder::Name), 0);
  QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, items->visualRect(byName).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !items->isVisible(); }, 2000));
  QApplication::processEvents();
  EXPECT_EQ(box->currentIndex(), static_cast<int>(SortOrder::Name));
  // 港口之王 (g), 鐵甲競速 (t), 鐵甲競速 通行證 (t), 餘燼騎士 (y).
  EXPECT_EQ(Ids(), (std::vector<std::string>{"3", "1", "4", "2"}));

  // The keys: opened with F4, "按销售类型排序" by arrow keys and Enter.
  QTest::keyClick(box, Qt::Key_F4);
  ASSERT_TRUE(items->isVisible());
  QTest::keyClick(items, Qt::Key_Up);
  QTest::keyClick(items, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(box->currentIndex(), static_cast<int>(SortOrder::SaleType));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"4", "3", "2", "1"}));  // 订阅, 本体, 本体(S), DLC

  // Closed without a pick: sorted again by the choice shown.
  harness_.Ui().List().SetCellText(0, kColumnType, "DLC");  // "4" is now a DLC
  QTest::keyClick(box, Qt::Key_F4);
  QTest::keyClick(items, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(box->currentIndex(), static_cast<int>(SortOrder::SaleType));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"3", "2", "4", "1"}));
}

TEST_F(ListToolsGuiTest, TheProbeButtonIsNotShown) {
  auto* probe = Find<QPushButton>("按钮4");
  ASSERT_NE(probe, nullptr);  // kept in the layout
  EXPECT_FALSE(probe->isVisible());
  EXPECT_TRUE(Find<QPushButton>(kAboutButton)->isVisible());
}

}  // namespace
}  // namespace qlm
