// The Qt window against the toolkit contract, and what only the Qt window has:
// real widgets, modal boxes, threads crossing to the user-interface thread.
#include "app/qt/game_list_model.h"
#include "app/qt/layout_builder.h"
#include "support/region_table.h"
#include "window/window_layout.h"
#include "qt_window_fixture.h"

#include "toolkit_contract_tests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

namespace qlm {
namespace {

// Traits for the typed contract suite: each test gets a fresh harness holding a real Qt window.
struct QtTraits {
  static std::unique_ptr<test::ToolkitHarness> MakeHarness() { return std::make_unique<test::QtWindowHarness>(); }
};

}  // namespace
}  // namespace qlm

namespace qlm::test {
// Runs every test of ToolkitContractTest against the Qt window, under the instance name Qt.
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, ToolkitContractTest, ::testing::Types<QtTraits>);
}  // namespace qlm::test

namespace qlm {
namespace {

using test::QtWindowHarness;

// The table view behind the toolkit's game list, used to read scroll and selection state directly.
QTableView& ListView(QtWindowHarness& harness) { return *harness.QtUi().QtList().View(); }

// Where each control stands is checked on the real main window
// (main_window_test.cpp), which is built by this builder.
TEST(LayoutBuilder, MakesEveryControlWithItsNameKindAndParent) {
  // Built without the toolkit, so this checks only what BuildLayout makes from the layout table.
  QWidget window;
  BuildLayout(window, MainWindowLayout());
  EXPECT_EQ(window.objectName(), ToQString(kMainWindow));
  EXPECT_EQ(window.windowTitle(), "Quillmarsh Ver.");
  for (const ControlLayout& control : MainWindowLayout()) {
    // The window entry is the top widget itself; its name and title are checked above.
    if (control.kind == ControlKind::Window) continue;
    SCOPED_TRACE(std::string(control.name));
    auto* widget = window.findChild<QWidget*>(ToQString(control.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(KindOfControl(*widget), control.kind);
    // Menus are built hidden and are not placed among the other widgets, so no parent is checked
    // for them.
    if (control.kind == ControlKind::Menu) {
      EXPECT_FALSE(widget->isVisible());
      continue;
    }
    // A label of several lines stands in a scroll area of its parent.
    QWidget* placed = widget;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (QScrollArea* area = LabelScrollArea(*label)) placed = area;
    }
    // The parent compared is that of the widget actually placed; for a scrolling label, that is
    // the scroll area's parent.
    const std::string parent = ToUtf8(placed->parentWidget()->objectName());
    EXPECT_EQ(parent, control.parent);
  }
  auto* languages = window.findChild<QLabel*>(ToQString(kLanguageLabel));
  ASSERT_NE(languages, nullptr);
  // The language label is expected to get a scroll area.
  EXPECT_NE(LabelScrollArea(*languages), nullptr);
  EXPECT_EQ(LabelScrollArea(*window.findChild<QLabel*>(ToQString(kPriceLabel))), nullptr) << "one line: no scrolling";
  // The hidden menu's items, separator included.
  auto* menu = window.findChild<QMenu*>(ToQString(kQueryMenu));
  ASSERT_NE(menu, nullptr);
  QStringList items;
  // Each separator is written as a dash, so its position among the items is compared too.
  for (const QAction* action : menu->actions()) items << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(items, QStringList({"查询选中游戏的价格", "输入网址查询", "-", "在网页中查看", "-", "选中游戏合计", "价格图表",
                                "导出选中游戏...", "-", "加入关注列表", "关注列表..."}));
  // The search box starts grey, as laid out; literal texts stay literal.
  auto* search = window.findChild<QLineEdit*>(ToQString(kSearchBox));
  // Text colour 192,192,192 is the grey the search box must have before anything is typed in it.
  EXPECT_EQ(search->palette().color(QPalette::Text), QColor(192, 192, 192));
  EXPECT_EQ(window.findChild<QLabel*>(ToQString(kPriceLabel))->textFormat(), Qt::PlainText);
}

TEST(LayoutBuilder, BuildsTheRegionChooser) {
  QWidget chooser;
  BuildLayout(chooser, RegionChooserLayout());
  EXPECT_EQ(chooser.windowTitle(), "选择游戏名称显示语言及数据区域");
  auto* regions = chooser.findChild<QComboBox*>("组合框1");
  ASSERT_NE(regions, nullptr);
  // 24 entries with a preset current entry. The box is not editable, so only listed regions can be
  // picked.
  EXPECT_EQ(regions->count(), 24);
  EXPECT_EQ(regions->currentText(), "台湾");
  EXPECT_FALSE(regions->isEditable());
  EXPECT_EQ(chooser.findChild<QPushButton*>("按钮2")->text(), "英文");
}

TEST(QtToolkit, ShowsTextsLiterally) {
  QtWindowHarness harness;
  Toolkit& ui = harness.Ui();
  // The texts carry an ampersand and tags, so both shortcut handling and rich-text handling would
  // show up.
  ui.SetText(kPriceGroup, "A & B <b>C</b>");
  ui.SetText("按钮3", "&&关于");
  // A shortcut mark would swallow the ampersand on screen; rich text would eat the tags.
  EXPECT_EQ(harness.Window().findChild<QGroupBox*>(ToQString(kPriceGroup))->title(), "A && B <b>C</b>");
  // Text returns what was set, not the doubled title; the doubling is only in the widget.
  EXPECT_EQ(ui.Text(kPriceGroup), "A & B <b>C</b>");
  // A text set with a doubled ampersand comes back unchanged, still doubled.
  EXPECT_EQ(ui.Text("按钮3"), "&&关于");
  ui.SetText(kLanguageLabel, "<i>英文</i>");
  // The label keeps plain text format, so the tags are shown as typed.
  EXPECT_EQ(harness.Window().findChild<QLabel*>(ToQString(kLanguageLabel))->textFormat(), Qt::PlainText);
}

// What the message box shows, read from its widgets while it is open.
struct ShownBox {
  QString title;
  QString text;
  // format and buttons start at values the checks reject, so a box that was never read cannot pass
  // those checks.
  Qt::TextFormat format = Qt::RichText;
  int buttons = 0;
  int pictures = 0;
  QRect okButton;     // in the box's coordinates
  QSize size;
  bool scrolls = false;
};

// `picture` names a PNG under the build folder for a person to look at.
ShownBox ShowAndRead(QtWindowHarness& harness, std::string_view text, std::string_view title, const char* picture) {
  ShownBox shown;
  // Sets the modal hook. The queued lambda reads the box once its own loop runs, then clicks OK so
  // that ShowMessage returns.
  harness.QtUi().SetModalHook([&](const ModalRequest& request) {
    QPointer<QWidget> box = request.widget;
    // shown is captured by reference. ShowMessage returns only after the click at the end of this
    // lambda, so shown is still alive while the lambda runs.
    QTimer::singleShot(0, box, [&shown, box, picture] {
      box->grab().save(QStringLiteral(QLM_GUI_ARTIFACT_DIR "/") + QString::fromLatin1(picture) + QStringLiteral(".png"));
      auto* label = box->findChild<QLabel*>("qlm_message_text");
      auto* buttons = box->findChild<QDialogButtonBox*>();
      ASSERT_NE(label, nullptr);
      ASSERT_NE(buttons, nullptr);
      shown.title = box->windowTitle();
      shown.text = label->text();
      shown.format = label->textFormat();
      shown.buttons = static_cast<int>(buttons->buttons().size());
      // Counts the labels that hold a pixmap; an icon would show up here.
      for (const QLabel* any : box->findChildren<QLabel*>()) shown.pictures += any->pixmap().isNull() ? 0 : 1;
      QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
      // OK's rectangle is mapped into the box's coordinates, so it can be checked against the
      // box's own size.
      shown.okButton = QRect(ok->mapTo(box, QPoint(0, 0)), ok->size());
      shown.size = box->size();
      const auto* scroll = box->findChild<QScrollArea*>();
      // The message counts as scrolling only when the vertical bar has room to move, not merely
      // when a scroll area exists.
      shown.scrolls = scroll != nullptr && scroll->verticalScrollBar()->maximum() > 0;
      ok->click();
    });
  });
  harness.Ui().ShowMessage(text, title);
  return shown;
}

TEST(QtToolkit, MessageBoxIsPlainTextWithOneOkButtonAndNoIcon) {
  QtWindowHarness harness;
  const ShownBox shown = ShowAndRead(harness, "当前版本: 1.3.9\r\n\r\n<b>新版本</b>", "Announcement", "message-box");
  EXPECT_EQ(shown.title, "Announcement");
  EXPECT_EQ(shown.format, Qt::PlainText);
  // Each \r\n arrives as \n, and the tags stay as text.
  EXPECT_EQ(shown.text, "当前版本: 1.3.9\n\n<b>新版本</b>");
  EXPECT_EQ(shown.buttons, 1);
  EXPECT_EQ(shown.pictures, 0);
  EXPECT_FALSE(shown.scrolls);
}

TEST(QtToolkit, AMessageBoxLeavesTheWindowUsable) {
  // The caller waits for OK, but nothing blocks the main window meanwhile:
  // "退出" has to work while the free-offer list is up.
  QtWindowHarness harness;
  // modal starts true, so the check below fails if the lambda never runs.
  bool modal = true;
  QWidget* activeModal = nullptr;
  harness.QtUi().SetModalHook([&](const ModalRequest& request) {
    QPointer<QWidget> box = request.widget;
    QTimer::singleShot(0, box, [&, box] {
      modal = box->isModal();
      // No application-wide modal widget means the main window still takes input.
      activeModal = QApplication::activeModalWidget();
      box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
  });
  harness.Ui().ShowMessage("text", "提示");
  EXPECT_FALSE(modal);
  EXPECT_EQ(activeModal, nullptr);
}

TEST(QtToolkit, AVeryLongMessageScrollsAndKeepsItsOkButtonOnTheScreen) {
  QtWindowHarness harness;
  std::string text = "当前本店招待游戏为:\r\n";
  // 300 lines follow the heading, each preceded by \r\n.
  for (int i = 0; i < 300; ++i) text += "\r\nStar Wars™ Battlefront™ II " + std::to_string(i) + " (SWBF2_ITEM)";
  const ShownBox shown = ShowAndRead(harness, text, "本店招待 [限时免费]", "message-box-long");
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(shown.size.height(), screen.height());
  EXPECT_LE(shown.size.width(), screen.width());
  // OK must lie wholly within the box, and the box itself fits on the screen.
  EXPECT_TRUE(QRect(QPoint(0, 0), shown.size).contains(shown.okButton));
  EXPECT_TRUE(shown.scrolls);
  // One line break ends the heading, and one comes before each of the 300 items, giving 301.
  EXPECT_EQ(shown.text.count('\n'), 301);
}

TEST(QtToolkit, MenuItemsReactToTheRightButtonToo) {
  QtWindowHarness harness;
  harness.Answerer().ChooseNextMenuItem("输入网址查询", Qt::RightButton);
  // The answerer clicks the item with the right button, and the toolkit still returns the item's
  // text.
  EXPECT_EQ(harness.Ui().ShowPopupMenu(kQueryMenu), "输入网址查询");
  // Not a menu, or no answer: nothing chosen.
  EXPECT_EQ(harness.Ui().ShowPopupMenu(kPriceLabel), "");
  EXPECT_EQ(harness.Ui().ShowPopupMenu(kQueryMenu), "");
}

TEST(QtToolkit, BoxesShownFromAWorkerRunOnTheUserInterfaceThread) {
  QtWindowHarness harness;
  // Answers are queued before the worker runs, so the boxes it opens find them.
  harness.AnswerNextInputBox("https://example.com/store/a/b");
  std::optional<std::string> typed;
  std::string chosen;
  harness.ChooseNextMenuItem("在网页中查看");
  // Both calls are made off the user-interface thread, and each one returns the queued answer to
  // the worker.
  harness.RunOnWorker([&] {
    typed = harness.Ui().AskText("请输入需要查询的游戏的购买地址", "输入Origin游戏购买地址");
    chosen = harness.Ui().ShowPopupMenu(kQueryMenu);
  });
  EXPECT_EQ(typed, "https://example.com/store/a/b");
  EXPECT_EQ(chosen, "在网页中查看");
}

TEST(QtToolkit, AlwaysOnTopKeepsAShownWindowShown) {
  QtWindowHarness harness;
  ASSERT_TRUE(harness.Window().isVisible());
  // Changing a window's flags in Qt hides it; the checks below require it to be shown again.
  harness.Ui().SetAlwaysOnTop(kMainWindow, true);
  EXPECT_TRUE(harness.Window().isVisible());
  EXPECT_TRUE(harness.Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  harness.Ui().SetAlwaysOnTop(kMainWindow, false);
  EXPECT_TRUE(harness.Window().isVisible());
  EXPECT_FALSE(harness.Ui().IsAlwaysOnTop(kMainWindow));
}

TEST(QtToolkit, DisablingTheWindowTakesInputFromTheList) {
  QtWindowHarness harness;
  // Disabling the main window disables its children, the list view among them, while the list's
  // own enabled flag stays as it was.
  harness.Ui().SetEnabled(kMainWindow, false);
  EXPECT_FALSE(ListView(harness).isEnabled());
  EXPECT_TRUE(harness.Ui().IsEnabled(kGameListName));  // its own state is untouched
  harness.Ui().SetEnabled(kMainWindow, true);
  EXPECT_TRUE(ListView(harness).isEnabled());
}

TEST(QtToolkit, WaitOnTheUserInterfaceThreadKeepsHandlingEvents) {
  QtWindowHarness harness;
  bool handled = false;
  // Fires after 10 ms, inside the 60 ms wait, and only if Wait handles events.
  QTimer::singleShot(10, [&] { handled = true; });
  harness.Ui().Wait(60);
  EXPECT_TRUE(handled);
  // And a worker waiting is a plain sleep that leaves the window free.
  std::atomic<bool> done = false;
  harness.RunOnWorker([&] {
    harness.Ui().Wait(30);
    done = true;
  });
  EXPECT_TRUE(done);
}


// A worker does not wait for the texts it sets, yet every later call, its
// own or the user-interface thread's, finds them written, in order.
TEST(QtToolkit, TextsAWorkerSetsAreNotWaitedForButAlwaysSeen) {
  QtWindowHarness harness;
  Toolkit& ui = harness.Ui();
  // Joined without handling events: a worker that waited would never end.
  std::thread quick([&] {
    // Fifty writes in a row; only the last one, region 50, must be seen.
    for (int i = 1; i <= 50; ++i) ui.SetText(kPriceLabel, "region " + std::to_string(i));
    ui.SetText(kMainWindow, "caption from a worker");
  });
  quick.join();
  EXPECT_EQ(ui.Text(kPriceLabel), "region 50");
  EXPECT_EQ(ui.Text(kMainWindow), "caption from a worker");
  // The real window title must match too, not only the toolkit's record of it.
  EXPECT_EQ(harness.Window().windowTitle(), QStringLiteral("caption from a worker"));

  // The worker's own reads come after its writes.
  std::string readBack;
  harness.RunOnWorker([&] {
    ui.SetText(kPriceLabel, "first");
    ui.SetText(kPriceLabel, "second");
    // Read right after two writes with no event handling between them; it must see the second one.
    readBack = ui.Text(kPriceLabel);
  });
  EXPECT_EQ(readBack, "second");
  EXPECT_EQ(harness.Window().findChild<QLabel*>(QStringLiteral("price"))->text(), QStringLiteral("second"));
}

// A worker reads the edit boxes without waiting for the user-interface
// thread, and still reads what a person typed and what it set itself.
TEST(QtToolkit, AWorkerReadsEditBoxesAsTheyStand) {
  QtWindowHarness harness;
  Toolkit& ui = harness.Ui();
  // The first region's rate box, named from the region table.
  const std::string box(RegionTable()[0].rateBox);
  auto* edit = harness.Window().findChild<QLineEdit*>(QString::fromStdString(box));
  ASSERT_NE(edit, nullptr);
  // Typed with simulated keys, as a person would, not set through the toolkit.
  QTest::keyClicks(edit, "4.43");

  std::string typed;
  // Joined without handling events: a read that waited would never return.
  std::thread reader([&] { typed = ui.Text(box); });
  reader.join();
  EXPECT_EQ(typed, "4.43");

  std::vector<std::string> seen;
  harness.RunOnWorker([&] {
    // The empty string in the middle checks that clearing a box is seen, not skipped.
    for (const char* text : {"1", "", "0.2316"}) {
      ui.SetText(box, text);
      seen.push_back(ui.Text(box));
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "", "0.2316"}));
  // Cleared on the widget directly, bypassing the toolkit; the next read from a worker must still
  // see the empty box.
  edit->clear();
  std::thread again([&] { typed = ui.Text(box); });
  again.join();
  EXPECT_EQ(typed, "");
}
TEST(QtToolkit, NotesNamesThatAreNoControl) {
  QtWindowHarness harness;
  harness.Ui().SetText("pirce", "x");
  harness.Ui().IsEnabled("按钮9");
  harness.Ui().SetText(kPriceLabel, "y");
  harness.Ui().Text("新台币_edit");
  // Parts of Qt's own widgets carry object names too; they are no controls.
  harness.Ui().Text("qt_scrollarea_viewport");
  // The names are expected in the byte order of their UTF-8 texts, not in call order. The price
  // label and the edit box name are absent from the list because they are controls.
  EXPECT_EQ(harness.QtUi().UnknownNames(), (std::vector<std::string>{"pirce", "qt_scrollarea_viewport", "按钮9"}));
}

TEST(QtToolkit, ManyWorkersCallingAtOnceAllGetThrough) {
  QtWindowHarness harness;
  GameList& list = harness.Ui().List();
  // 4 threads times 25 batches times 10 rows gives 1000 rows expected at the end.
  constexpr int kThreads = 4, kBatches = 25;
  std::atomic<int> finished = 0;
  harness.RunOnWorker([&] {
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int b = 0; b < kBatches; ++b) {
          std::vector<RowTexts> rows;
          for (int i = 0; i < 10; ++i) {
            // Ids such as T3-249 are unique across threads: the thread number, then the batch
            // times ten plus the position.
            std::string id = "T";
            id += std::to_string(t);
            id += '-';
            id += std::to_string(b * 10 + i);
            rows.push_back({id});
          }
          list.AppendRows(rows);
          harness.Ui().SetText(kMainWindow, "worker " + std::to_string(t));
        }
        ++finished;
      });
    }
    for (auto& worker : workers) worker.join();
  });
  EXPECT_EQ(finished, kThreads);
  EXPECT_EQ(list.RowCount(), kThreads * kBatches * 10);
  // The last row of thread 3 (batch 24, position 9, 24*10+9 = 249) is expected at the same row
  // whether the id is written in lower or upper case.
  EXPECT_EQ(list.FindRow(0, "t3-249"), list.FindRow(0, "T3-249"));
  EXPECT_GE(list.FindRow(0, "t3-249"), 0);
}

TEST(QtGameList, MakeRowVisibleScrollsDownOnly) {
  QtWindowHarness harness;
  GameList& list = harness.Ui().List();
  std::vector<RowTexts> rows;
  // 2000 rows, enough that the list has to scroll to reach row 1500.
  for (int i = 0; i < 2000; ++i) rows.push_back({"id" + std::to_string(i), "本体", "", "Game " + std::to_string(i)});
  list.AppendRows(rows);
  QTableView& view = ListView(harness);
  // A horizontal offset that MakeRowVisible must leave as it is.
  view.horizontalScrollBar()->setValue(150);
  list.MakeRowVisible(1500);
  QApplication::processEvents();
  const int top = view.rowAt(0);
  const int bottom = view.rowAt(view.viewport()->height() - 1);
  EXPECT_LE(top, 1500);
  // rowAt gives -1 when the bottom pixel lies below the last row; that case is counted as the last
  // row, 1999.
  EXPECT_GE(bottom == -1 ? 1999 : bottom, 1500);
  EXPECT_EQ(view.horizontalScrollBar()->value(), 150);
  // Going back to row 0 must bring it to the top, and making rows visible must leave no row
  // selected.
  list.MakeRowVisible(0);
  QApplication::processEvents();
  EXPECT_EQ(view.rowAt(0), 0);
  EXPECT_TRUE(list.SelectedRows().empty());
}

TEST(QtGameList, UserSelectionIsTheListsSelection) {
  QtWindowHarness harness;
  GameList& list = harness.Ui().List();
  std::vector<RowTexts> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({"id" + std::to_string(i), "本体", "", "Game " + std::to_string(i)});
  list.AppendRows(rows);
  QTableView& view = ListView(harness);
  const auto centreOf = [&](int row) { return view.visualRect(view.model()->index(row, 3)).center(); };
  // The clicks land in column 3 of each row; Ctrl adds row 2 to row 4 and makes row 2 current.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(4));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2));
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{2, 4}));
  EXPECT_EQ(list.CurrentRow(), 2);
  // Shift extends the selection from row 2 to row 6, giving rows 2 to 6.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(6));
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_TRUE(list.IsRowSelected(5));
  // A sort carries the user's selection with the rows.
  list.SetSortValues({std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::int64_t{0},
                      std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::int64_t{1}});
  // The comparator returns b minus a, so larger values come first and row 9 moves to the top. The
  // expected result has selected rows 2 to 6 each moving down one, to 3 to 7, with the other rows
  // keeping their order.
  list.SortRows([](const SortValue& a, const SortValue& b) {
    return static_cast<int>(std::get<std::int64_t>(b) - std::get<std::int64_t>(a));
  });
  EXPECT_EQ(list.CellText(0, 0), "id9");
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace qlm
