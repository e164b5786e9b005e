// The real main window and region chooser driven against an in-process store
// simulator: the start-up scenarios live here. The chooser's answer decides
// the catalogue asked for, the notice comes first, the whole start-up runs to
// the final caption, the boxes a person would see are
// answered by the test, and "退出" ends the program even while it loads or
// queries prices. The list's menu and its three commands act in the window.
// Screenshots of the chooser and the loaded window are saved for a person
// to look at (QLM_SCREENSHOT_DIR).
#include "app/qt/layout_builder.h"
#include "app/qt/main_window.h"
#include "app/qt/frozen_columns.h"
#include "app/qt/game_list_model.h"
#include "app/qt/region_chooser.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"
#include "catalogue/catalogue_download.h"
#include "catalogue/game_list_fill.h"
#include "history/history_database.h"
#include "prices/game_details.h"
#include "prices/price_query.h"
#include "prices/price_query_failures.h"
#include "prices/store_address.h"
#include "rates/rate_fetch.h"
#include "rates/rate_panel.h"
#include "reports/export.h"
#include "watch/watch_window.h"
#include "support/ini_file.h"
#include "support/region_table.h"
#include "modal_answerer.h"
#include "store_server.h"
#include "support/gzip_codec.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QScrollArea>
#include <QWheelEvent>
#include <QAbstractBarSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <QFileInfo>
#include <QTableWidget>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHelpEvent>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Generous: a loaded CI machine may be slow, and a wait ends as soon as its
// condition holds.
constexpr int kLoadTimeoutMs = 60000;

const QColor kOrange(235, 106, 56);

std::string CataloguePath(const std::string& cc, const std::string& language) {
  return "/supercat/" + cc + "/" + language + "/supercat-PCWIN_MAC-" + cc + "-" + language + ".json.gz";
}

QString ScreenshotPath(const char* name) {
  QDir().mkpath(QStringLiteral(QLM_SCREENSHOT_DIR));
  return QStringLiteral(QLM_SCREENSHOT_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".png");
}

// The pictures the README shows, refreshed by every run.
QString DocsScreenshotPath(const char* name) {
  QDir().mkpath(QStringLiteral(QLM_DOCS_SCREENSHOT_DIR));
  return QStringLiteral(QLM_DOCS_SCREENSHOT_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".png");
}

// Answers a region chooser as a person would: selects the region, then clicks
// the button of the language; no language closes it with its close box.
void AnswerChooser(RegionChooser& chooser, std::optional<ChooserOutcome> answer, const char* screenshot = nullptr) {
  QPointer<RegionChooser> dialog(&chooser);
  QTimer::singleShot(0, &chooser, [dialog, answer, screenshot] {
    if (!dialog) return;
    if (!answer) {
      dialog->close();
      return;
    }
    auto* regions = dialog->findChild<QComboBox*>(QStringLiteral("组合框1"));
    if (regions != nullptr && !answer->regionName.empty()) {
      regions->setCurrentIndex(regions->findText(ToQString(answer->regionName)));
    }
    if (screenshot != nullptr) dialog->grab().save(ScreenshotPath(screenshot));
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (!answer->language.empty() && ToUtf8(button->text()) == answer->language) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    dialog->close();
  });
}

// ---------------------------------------------------------------------------
// The region chooser by itself.

TEST(RegionChooserTest, LayoutTextsAndState) {
  RegionChooser chooser;
  EXPECT_EQ(chooser.objectName(), "RegionChooser");
  EXPECT_EQ(chooser.windowTitle(), "选择游戏名称显示语言及数据区域");
  EXPECT_EQ(chooser.size(), QSize(270, 146));
  EXPECT_TRUE(chooser.isModal());
  EXPECT_TRUE(chooser.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(chooser.parentWidget(), nullptr);

  struct Expected {
    const char* name;
    QRect place;
    const char* text;
  };
  const Expected controls[] = {
      {"按钮1", {16, 16, 104, 32}, "繁中"},
      {"按钮2", {144, 16, 104, 32}, "英文"},
      {"标签1", {24, 58, 64, 24}, "数据区域:"},
      {"组合框1", {96, 62, 128, 20}, "台湾"},
      {"标签2", {5, 82, 254, 24}, "部分区域ID可能异同,建议选择目标购买区域"},
  };
  for (const Expected& e : controls) {
    SCOPED_TRACE(e.name);
    auto* widget = chooser.findChild<QWidget*>(QString::fromUtf8(e.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), e.place);
    EXPECT_EQ(ControlText(*widget), e.text);
  }
  auto* regions = chooser.findChild<QComboBox*>(QStringLiteral("组合框1"));
  ASSERT_NE(regions, nullptr);
  EXPECT_FALSE(regions->isEditable());
  const char* const names[] = {"台湾", "香港", "韩国", "新加坡", "日本", "俄罗斯", "泰国", "美国",
                               "欧洲", "英国", "澳大利亚", "波兰", "瑞典", "挪威", "巴西", "印度",
                               "南非", "加拿大", "菲律宾", "马来西亚", "阿根廷", "土耳其", "越南", "乌拉圭"};
  ASSERT_EQ(regions->count(), 24);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(regions->itemText(i), QString::fromUtf8(names[i])) << i;
  EXPECT_EQ(regions->currentIndex(), 0);
}

TEST(RegionChooserTest, EveryWayOutGivesTheRegionShownLast) {
  struct Case {
    std::optional<ChooserOutcome> answer;
    ChooserOutcome expected;
  };
  const std::vector<Case> cases = {
      {ChooserOutcome{"繁中", "香港"}, {"繁中", "香港"}},
      {ChooserOutcome{"英文", "乌拉圭"}, {"英文", "乌拉圭"}},
      {ChooserOutcome{"英文", ""}, {"英文", "台湾"}},   // untouched list
      {std::nullopt, {"", "台湾"}},                     // close box, untouched
      {ChooserOutcome{"", "日本"}, {"", "日本"}},        // region picked, then closed
  };
  for (const Case& c : cases) {
    const ChooserOutcome outcome = RunRegionChooserDialog([&](RegionChooser& chooser) { AnswerChooser(chooser, c.answer); });
    EXPECT_EQ(outcome, c.expected) << c.expected.language << "/" << c.expected.regionName;
  }
}

TEST(RegionChooserTest, EscapeClosesWithoutALanguage) {
  const ChooserOutcome outcome = RunRegionChooserDialog([](RegionChooser& chooser) {
    QPointer<RegionChooser> dialog(&chooser);
    QTimer::singleShot(0, &chooser, [dialog] {
      if (!dialog) return;
      dialog->findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentIndex(7);
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
  });
  EXPECT_EQ(outcome, (ChooserOutcome{"", "美国"}));
}

// ---------------------------------------------------------------------------
// The main window before anything runs: the layout as stated.

class MainWindowLayoutTest : public ::testing::Test {
 protected:
  MainWindowLayoutTest() : objects(CreateProcessObjects(data.path())), window(*objects) {}

  template <typename T>
  T* Find(const char* name) {
    return window.findChild<T*>(QString::fromUtf8(name));
  }

  test::TempDir data;
  std::unique_ptr<ProcessObjects> objects;
  MainWindow window;
};

TEST_F(MainWindowLayoutTest, StartsAsLaidOut) {
  EXPECT_EQ(window.objectName(), ToQString(kMainWindow));
  EXPECT_EQ(window.windowTitle(), "Quillmarsh Ver.");
  EXPECT_EQ(window.size(), QSize(1309, 727));
  EXPECT_EQ(window.pos(), QPoint(50, 50));

  // Every control of the layout, where the layout puts it; the rate panel's
  // labels and boxes are fitted to the font (RateBoxesShowTheLongestRatesWhole),
  // and a label whose place lies on its group's frame moves down inside it.
  for (const ControlLayout& control : MainWindowLayout()) {
    if (control.kind == ControlKind::Window || control.kind == ControlKind::Menu) continue;
    if (control.parent == kRateGroup) continue;
    SCOPED_TRACE(std::string(control.name));
    auto* widget = window.findChild<QWidget*>(ToQString(control.name));
    ASSERT_NE(widget, nullptr);
    // A label of several lines is placed by the area it scrolls in.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (QScrollArea* area = LabelScrollArea(*label)) widget = area;
    }
    auto* group = qobject_cast<QGroupBox*>(widget->parentWidget());
    if (control.kind == ControlKind::Label && group != nullptr) {
      const QRect inside = group->contentsRect();
      EXPECT_EQ(widget->x(), control.left);
      EXPECT_EQ(widget->width(), control.width);
      EXPECT_GE(widget->y(), std::max(control.top, inside.top()));
      EXPECT_LE(widget->geometry().bottom(), inside.bottom());
      EXPECT_GE(widget->height(), widget->fontMetrics().height()) << "a line of text still fits";
      continue;
    }
    EXPECT_EQ(widget->geometry(), QRect(control.left, control.top, control.width, control.height));
  }

  auto* sort = Find<QComboBox>("组合框1");
  ASSERT_NE(sort, nullptr);
  EXPECT_EQ(sort->currentText(), "按是否打折排序");
  EXPECT_EQ(sort->count(), 4);
  auto* provider = Find<QComboBox>("ex_");
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->currentIndex(), 1);
  EXPECT_EQ(provider->currentText(), "汇率接口:IP138");
  EXPECT_TRUE(Find<QRadioButton>("rmbonly")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>("sourceonly")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>("sourceandrmb")->isChecked());

  auto* search = Find<QLineEdit>("编辑框1");
  EXPECT_EQ(search->text(), "输入游戏的部分名称并按下回车进行搜索");
  EXPECT_EQ(window.Ui().TextColour("编辑框1"), (Rgb{192, 192, 192}));

  EXPECT_EQ(Find<QPushButton>("按钮4")->text(), "");
  EXPECT_EQ(Find<QPushButton>("按钮1")->text(), "退出");
  EXPECT_EQ(Find<QPushButton>("按钮3")->text(), "关于");
  EXPECT_EQ(Find<QPushButton>("按钮2")->text(), "更新汇率");
  EXPECT_EQ(Find<QGroupBox>("分组框2")->title(), "汇率设置 - 1人民币");
  EXPECT_EQ(Find<QGroupBox>("分组框4")->title(), "当前选中游戏的价格排序");
  EXPECT_EQ(Find<QLabel>("price")->text(), "");
  EXPECT_EQ(Find<QLabel>("语言")->text(), "该游戏支持的语言");

  // The 24 rate labels and boxes, empty until the rates are loaded.
  int boxes = 0;
  for (QLineEdit* edit : Find<QGroupBox>("分组框2")->findChildren<QLineEdit*>()) {
    ++boxes;
    EXPECT_TRUE(edit->objectName().endsWith(QStringLiteral("_edit")));
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(edit->height(), 16);
  }
  EXPECT_EQ(boxes, 24);
  EXPECT_EQ(Find<QGroupBox>("分组框2")->findChildren<QLabel*>().size(), 24);
  EXPECT_EQ(Find<QLabel>("标签20")->text(), "乌拉圭比索");

  // The popup menu is there and hidden (its items: qt_toolkit_test.cpp).
  auto* menu = Find<QMenu>("查询");
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->isVisible());

  // No browser control: it would only load a remote page unseen.
  EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("超文本浏览框1")), nullptr);
}

// The simulator's longest rates, and the longest a box must show: each
// visible whole, from its first character, in the default font, with the
// panel where the layout puts it and nothing in it overlapping.
TEST_F(MainWindowLayoutTest, RateBoxesShowTheLongestRatesWhole) {
  window.show();
  auto* group = Find<QGroupBox>("分组框2");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->geometry(), QRect(166, 590, 762, 103));
  const char* const longest[] = {"3452.125", "3452.12", "183.52", "127.83", "20.49", "12.94", "11.72"};
  std::vector<QRect> taken;
  for (const RegionInfo& region : RegionTable()) {
    SCOPED_TRACE(std::string(region.currencyCode));
    auto* box = Find<QLineEdit>(region.rateBox.data());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->height(), 16);
    EXPECT_TRUE(group->contentsRect().contains(box->geometry())) << "inside its group";
    for (const QRect& other : taken) EXPECT_FALSE(other.intersects(box->geometry()));
    taken.push_back(box->geometry());
    for (const char* rate : longest) {
      window.Ui().SetText(region.rateBox, rate);
      // The room Qt leaves for text: the contents less its 2-pixel margins
      // and the cursor.
      QStyleOptionFrame option;
      option.initFrom(box);
      option.rect = box->rect();
      option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
      const int room = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box).width() - 2 * 2 - 1;
      EXPECT_GE(room, QFontMetrics(box->font()).horizontalAdvance(QString::fromLatin1(rate))) << rate;
      // As painted: the left edge shows the first character, the right one the end.
      static_cast<void>(box->grab());
      EXPECT_EQ(box->cursorPositionAt(QPoint(3, box->height() / 2)), 0) << rate;
      EXPECT_EQ(box->cursorPositionAt(QPoint(box->width() - 3, box->height() / 2)), static_cast<int>(std::strlen(rate)))
          << rate;
    }
  }
  for (QLabel* label : group->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "its whole text";
    EXPECT_TRUE(group->contentsRect().contains(label->geometry()));
    for (const QRect& other : taken) EXPECT_FALSE(other.intersects(label->geometry()));
    taken.push_back(label->geometry());
  }
  // The panel with the simulator's rates, for the README.
  const char* const simulated[] = {"4.43", "1.09", "183.52", "0.19",  "20.49", "12.94", "4.91", "0.14",
                                   "0.13", "0.11", "0.21",   "0.56",  "1.47",  "1.48",  "0.78", "11.72",
                                   "2.6",  "0.19", "7.91",   "0.65",  "127.83", "4.51", "3452.12", "5.62"};
  for (const RegionInfo& region : RegionTable()) window.Ui().SetText(region.rateBox, simulated[region.index - 1]);
  window.Ui().SetText(kRateGroup, "汇率设置 - 1人民币 - 本地汇率最后更新时间: 2026/12/12");
  const QRect panel = group->geometry().united(Find<QWidget>("ex_")->geometry()).united(Find<QWidget>("按钮2")->geometry());
  EXPECT_TRUE(window.grab(panel).save(DocsScreenshotPath("rate_panel")));
}

TEST_F(MainWindowLayoutTest, ListAndPanelsFollowTheWindowSize) {
  window.show();  // a hidden widget gets its resize events only when shown
  window.resize(1509, 827);
  EXPECT_EQ(Find<QWidget>("超级列表框1")->geometry(), QRect(8, 6, 1488, 622));
  EXPECT_EQ(Find<QWidget>("编辑框1")->geometry(), QRect(1167, 577, 312, 32));
  EXPECT_EQ(Find<QWidget>("分组框1")->geometry(), QRect(8, 635, 152, 158));
  EXPECT_EQ(Find<QWidget>("分组框4")->geometry(), QRect(165, 635, 1331, 40));
  // Grows with its group, and stays below the group's title, inside the frame.
  auto* price = Find<QWidget>("price");
  EXPECT_EQ(price->x(), 8);
  EXPECT_EQ(price->width(), 1315);
  EXPECT_TRUE(Find<QGroupBox>("分组框4")->contentsRect().contains(price->geometry()));
  EXPECT_EQ(Find<QWidget>("分组框2")->geometry(), QRect(166, 690, 762, 103));
  EXPECT_EQ(Find<QWidget>("ex_")->geometry(), QRect(578, 686, 120, 20));
  EXPECT_EQ(Find<QWidget>("按钮2")->geometry(), QRect(710, 684, 106, 24));
  EXPECT_EQ(Find<QWidget>("分组框3")->geometry(), QRect(1136, 689, 361, 104));

  window.resize(1309, 727);
  EXPECT_EQ(Find<QWidget>("超级列表框1")->geometry(), QRect(8, 6, 1288, 522));
  EXPECT_EQ(Find<QWidget>("分组框3")->geometry(), QRect(936, 589, 361, 104));

  // Never narrower than laid out, so the panels cannot overlap.
  window.resize(900, 500);
  EXPECT_GE(window.width(), 1309);
  EXPECT_GT(Find<QWidget>("超级列表框1")->height(), 100);
}

// ---------------------------------------------------------------------------
// The whole start-up against the simulator.

class MainWindowStartupTest : public ::testing::Test {
 protected:
  void TearDown() override { Finish(); }

  // The simulator, "QLM.ini" pointing at it (and `extraIni`), and the
  // process-wide objects read from it.
  void Prepare(std::optional<std::string> notice = std::nullopt, const std::string& extraIni = "") {
    sim::StoreServerOptions options;
    options.offers = 150;
    options.notice = std::move(notice);
    server = std::make_unique<sim::StoreServer>(options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    test::WriteFileBytes(data / "QLM.ini", extraIni + "[Endpoints]\r\nStoreApi=" + server->BaseUrl() +
                                               "\r\nMaker=" + server->BaseUrl() +
                                               "\r\nRateProvider2=" + server->BaseUrl() + "\r\n");
    objects = CreateProcessObjects(data.path());
  }

  // Builds the window and starts it; the chooser gets `answer`.
  void Launch(std::optional<ChooserOutcome> answer, const char* chooserScreenshot = nullptr) {
    StartupServices services;
    services.firstActivationWaitMs = 200;
    window = std::make_unique<MainWindow>(*objects, services);
    answerer = std::make_unique<test::ModalAnswerer>(window->Ui());
    window->Ui().SetEndProcessHandler([this](int code) {
      std::lock_guard lock(endMutex);
      endRequests.push_back(code);
    });
    window->SetChooserHook(
        [answer, chooserScreenshot](RegionChooser& chooser) { AnswerChooser(chooser, answer, chooserScreenshot); });
    window->Start();
  }

  bool WaitLoaded() {
    return QTest::qWaitFor([this] { return window->CatalogueWorkerFinished(); }, kLoadTimeoutMs);
  }

  // Lets the catalogue worker end before the window goes.
  void Finish() {
    if (window) {
      static_cast<void>(WaitLoaded());
      answerer.reset();
      window.reset();
    }
  }

  std::vector<int> EndRequests() {
    std::lock_guard lock(endMutex);
    return endRequests;
  }

  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const sim::RecordedRequest& request : server->Requests()) paths.push_back(request.path);
    return paths;
  }

  std::vector<std::string> CatalogueRequests() const {
    std::vector<std::string> paths;
    for (const sim::RecordedRequest& request : server->Requests()) {
      if (request.path.starts_with("/supercat/")) paths.push_back(request.path);
    }
    return paths;
  }

  std::vector<ShownMessage> Messages() const { return answerer->Messages(); }

  std::optional<ShownMessage> MessageTitled(std::string_view title) const {
    for (const ShownMessage& message : Messages()) {
      if (message.title == title) return message;
    }
    return std::nullopt;
  }

  int ExpectedRows() const {
    int rows = 0;
    for (const sim::GeneratedOffer& offer : server->Data().offers) rows += offer.expectedInList ? 1 : 0;
    return rows;
  }

  // An offer that is listed and has a Chinese name of its own.
  const sim::GeneratedOffer* LocalisedListedOffer() const {
    for (const sim::GeneratedOffer& offer : server->Data().offers) {
      if (offer.expectedInList && !offer.duplicate && offer.nameZh != offer.nameEn && !offer.offerId.empty()) {
        return &offer;
      }
    }
    return nullptr;
  }

  test::TempDir data;
  std::unique_ptr<sim::StoreServer> server;
  std::unique_ptr<ProcessObjects> objects;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<test::ModalAnswerer> answerer;
  std::mutex endMutex;
  std::vector<int> endRequests;
};

TEST_F(MainWindowStartupTest, TraditionalChineseHongKongIsRequestedAndListed) {
  Prepare();
  Launch(ChooserOutcome{"繁中", "香港"}, "region_chooser");
  ASSERT_TRUE(WaitLoaded());

  EXPECT_EQ(objects->state.chosenLanguage, "繁中");
  EXPECT_EQ(objects->state.regionCode, "HK");
  EXPECT_THAT(CatalogueRequests(), ElementsAre(CataloguePath("HK", "zh_TW")));
  // The notice first, then the feed's pages, the catalogue last.
  const std::vector<std::string> paths = RequestedPaths();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths.front(), "/Tarnwick/QLMPatch.cfg");
  EXPECT_EQ(paths.back(), CataloguePath("HK", "zh_TW"));
  for (std::size_t i = 1; i + 1 < paths.size(); ++i) EXPECT_EQ(paths[i], "/xsearch/store/zh_tw/usa/products") << i;
  // No notice is published: the 404 shows nothing.
  EXPECT_FALSE(MessageTitled("Announcement").has_value());

  GameList& list = window->Ui().List();
  EXPECT_EQ(list.RowCount(), ExpectedRows());
  const sim::GeneratedOffer* offer = LocalisedListedOffer();
  ASSERT_NE(offer, nullptr);
  const int row = list.FindRow(kColumnOfferId, offer->offerId);
  ASSERT_GE(row, 0);
  EXPECT_EQ(list.CellText(row, kColumnDisplayName), CleanDisplayName(offer->nameZh));

  // The final caption, with the counts and the on-sale total.
  const std::string caption = window->Ui().Text(kMainWindow);
  EXPECT_THAT(caption, StartsWith("Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:"));
  // The simulator's catalogue is the same on every run: its counts are known.
  EXPECT_EQ(caption, "Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:44 DLC:44 同捆包:12 内购:22 订阅:1 正在打折:24");
  ASSERT_NE(window->CatalogueOutcome(), nullptr);
  EXPECT_EQ(window->CatalogueOutcome()->onSale.total, "24");
  EXPECT_EQ(window->windowTitle(), ToQString(caption));

  // Enabled again, first row selected, nothing ended.
  EXPECT_TRUE(window->isEnabled());
  EXPECT_TRUE(window->Ui().IsEnabled(kMainWindow));
  EXPECT_EQ(list.CurrentRow(), 0);
  EXPECT_TRUE(EndRequests().empty());
}

TEST_F(MainWindowStartupTest, ClosedChooserLoadsTheEnglishTaiwanCatalogue) {
  Prepare();
  Launch(std::nullopt);
  ASSERT_TRUE(WaitLoaded());

  EXPECT_EQ(objects->state.chosenLanguage, "");
  EXPECT_EQ(objects->state.chosenRegionName, "台湾");
  EXPECT_THAT(CatalogueRequests(), ElementsAre(CataloguePath("TW", "en_TW")));
  const sim::GeneratedOffer* offer = LocalisedListedOffer();
  ASSERT_NE(offer, nullptr);
  GameList& list = window->Ui().List();
  const int row = list.FindRow(kColumnOfferId, offer->offerId);
  ASSERT_GE(row, 0);
  EXPECT_EQ(list.CellText(row, kColumnDisplayName), CleanDisplayName(offer->nameEn));
}

TEST_F(MainWindowStartupTest, NoticeFreeOffersRatesHighlightAndScreenshot) {
  Prepare("Quillmarsh 新版本 1.4.0 <b>已发布</b>",
          "[EX]\r\nTWD=4.52\r\nHKD=1.1\r\nUSD=0.14\r\nUYU=5.97\r\nTime=2020/8/5\r\n");
  Launch(ChooserOutcome{"英文", "美国"});
  ASSERT_TRUE(WaitLoaded());

  // The notice came first, as plain text after the version line.
  const std::vector<ShownMessage> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(),
            (ShownMessage{"Announcement", "当前版本: " QLM_VERSION_TEXT "\r\n\r\nQuillmarsh 新版本 1.4.0 <b>已发布</b>"}));
  EXPECT_THAT(CatalogueRequests(), ElementsAre(CataloguePath("US", "en_US")));

  // The free offers, when the catalogue has any.
  ASSERT_NE(window->CatalogueOutcome(), nullptr);
  const std::vector<std::string> freeTitles = window->CatalogueOutcome()->contents.onTheHouseTitles;
  ASSERT_FALSE(freeTitles.empty()) << "the simulator's catalogue should hold On the House offers";
  const std::optional<ShownMessage> free = MessageTitled("本店招待 [限时免费]");
  ASSERT_TRUE(free.has_value());
  EXPECT_EQ(free->text, FreeOfferMessage(freeTitles));
  EXPECT_THAT(free->text, StartsWith("当前本店招待游戏为:\r\n"));

  // Rates from "QLM.ini" in the boxes, the date in the group's caption.
  EXPECT_EQ(window->Ui().Text("新台币_edit"), "4.52");
  EXPECT_EQ(window->Ui().Text("港币_edit"), "1.1");
  EXPECT_EQ(window->Ui().Text("美元_edit"), "0.14");
  EXPECT_EQ(window->Ui().Text("乌拉圭比索_edit"), "5.97");
  EXPECT_EQ(window->Ui().Text("日元_edit"), "");
  EXPECT_EQ(window->Ui().Text("分组框2"), "汇率设置 - 1人民币 - 本地汇率最后更新时间: 2020/8/5");

  // The selected first row in the highlight colours while the search box
  // has the focus; the second row in the list's own.
  window->activateWindow();
  window->Ui().SetFocus("编辑框1");
  QApplication::processEvents();
  auto* view = window->findChild<QTableView*>(ToQString(kGameListName));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(window->Ui().List().IsRowSelected(0));
  ASSERT_FALSE(window->Ui().List().IsRowSelected(1));
  const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  auto orangeShare = [&](int row) {
    const int top = view->rowViewportPosition(row);
    int orange = 0;
    int total = 0;
    for (int y = top; y < top + view->rowHeight(row); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        ++total;
        orange += image.pixelColor(x, y) == kOrange ? 1 : 0;
      }
    }
    return total == 0 ? 0.0 : static_cast<double>(orange) / total;
  };
  EXPECT_GT(orangeShare(0), 0.5);
  EXPECT_EQ(orangeShare(1), 0.0);
  // White text on the orange row.
  bool whiteText = false;
  for (int x = 0; x < image.width() && !whiteText; ++x) {
    const int top = view->rowViewportPosition(0);
    for (int y = top; y < top + view->rowHeight(0); ++y) whiteText |= image.pixelColor(x, y) == QColor(Qt::white);
  }
  EXPECT_TRUE(whiteText);

  // The loaded window, for a person to look at.
  EXPECT_TRUE(window->grab().save(ScreenshotPath("main_window_loaded")));
}

// Names keep every letter the catalogue writes, escaped or not, and the
// name order sorts a letter with a mark by its bare letter.
TEST_F(MainWindowStartupTest, NamesKeepTheirLettersAndSortByThem) {
  Prepare();
  struct Named {
    const char* id;
    const char* written;   // in the catalogue's JSON; nullptr: no display name
    const char* itemName;  // nullptr: none
    const char* shown;
  };
  const Named names[] = {
      {"N.1", "Zuma", nullptr, "Zuma"},
      {"N.2", "Bj\\u00f6rn's Saga\\u2122", nullptr, "Björn's Saga™"},
      {"N.3", "Château Noir", nullptr, "Château Noir"},
      {"N.4", "한국어 게임", nullptr, "한국어 게임"},
      {"N.5", "Éclair", nullptr, "Éclair"},
      {"N.6", "Why? Not", nullptr, "Why? Not"},
      {"N.7", "Apex &amp; Co", nullptr, "Apex & Co"},
      {"N.8", "戰地風雲", nullptr, "戰地風雲"},
      // No display name: the item name stands in, and sorts as a name.
      {"N.9", nullptr, "MARSH_RALLY_PC", "MARSH_RALLY_PC"},
      {"N.10", "", "Gale \\u0026amp; Fen", "Gale & Fen"},
      // Neither: nothing to show.
      {"N.11", nullptr, nullptr, ""},
  };
  std::string catalogue = "{\"offers\":[";
  for (const Named& named : names) {
    if (catalogue.back() == '}') catalogue += ',';
    catalogue += std::string("{\"offerId\":\"") + named.id +
                 "\",\"offerType\":\"Base Game\",\"countries\":{\"isPurchasable\":\"Y\"}";
    if (named.itemName != nullptr) catalogue += std::string(",\"itemName\":\"") + named.itemName + "\"";
    catalogue += ",\"i18n\":{";
    if (named.written != nullptr) catalogue += std::string("\"displayName\":\"") + named.written + "\"";
    catalogue += "}}";
  }
  catalogue += "]}";
  sim::Fault replace;
  replace.replaceBody = sim::GzipBytes(catalogue);
  server->InjectFault(CataloguePath("TW", "en_TW"), replace);
  Launch(std::nullopt);
  ASSERT_TRUE(WaitLoaded());

  GameList& list = window->Ui().List();
  ASSERT_EQ(list.RowCount(), static_cast<int>(std::size(names)));
  for (const Named& named : names) {
    const int row = list.FindRow(kColumnOfferId, named.id);
    ASSERT_GE(row, 0) << named.id;
    EXPECT_EQ(list.CellText(row, kColumnDisplayName), named.shown) << named.id;
  }

  // "按游戏名称排序" picked in the real popup.
  auto* box = window->findChild<QComboBox*>(ToQString(kSortBox));
  ASSERT_NE(box, nullptr);
  QTest::keyClick(box, Qt::Key_F4);
  QTest::keyClick(box->view(), Qt::Key_Home);
  QTest::keyClick(box->view(), Qt::Key_Down);
  QTest::keyClick(box->view(), Qt::Key_Down);
  QTest::keyClick(box->view(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(box->currentIndex(), 2);
  // 한 has no Latin letter and comes first; then a (and the empty name, as
  // the sort keys one), b (Björn), c (Château), e (Éclair), g (Gale), m
  // (MARSH), w, z (Zuma, 戰 zhan).
  EXPECT_EQ(list.ColumnTexts(kColumnOfferId), (std::vector<std::string>{"N.4", "N.7", "N.11", "N.2", "N.3", "N.5",
                                                                         "N.10", "N.9", "N.6", "N.1", "N.8"}));
  EXPECT_TRUE(window->grab().save(ScreenshotPath("names_sorted")));
}

// The notice step alone, on the in-memory window: a notice without "版本",
// or one that comes with a failure status, shows nothing.
TEST_F(MainWindowStartupTest, NoticeWithoutVersionOrFromAFailingServerShowsNothing) {
  Prepare("Nothing to say");
  MemoryToolkit ui;
  OnMainWindowCreated(objects->state, ui, objects->highlightTargets);
  EXPECT_TRUE(ui.Messages().empty());

  sim::Fault fault;
  fault.status = 500;
  server->SetNotice("版本 error page");
  server->InjectFault("/Tarnwick/QLMPatch.cfg", fault);
  MemoryToolkit again;
  OnMainWindowCreated(objects->state, again, objects->highlightTargets);
  EXPECT_TRUE(again.Messages().empty());
}

TEST_F(MainWindowStartupTest, FailedDownloadFallsBackOnTheLocalCopy) {
  Prepare();
  sim::Fault notFound;
  notFound.status = 404;
  server->InjectFault("/supercat/", notFound, sim::FaultMatch::kPrefix);
  GzipCodec codec;
  codec.MapCodecLibrary();
  test::WriteFileBytes(data / "origin_data.json", codec.DecompressBytes(server->CatalogueGzip("TW", "en_TW")));
  Launch(std::nullopt);
  ASSERT_TRUE(WaitLoaded());

  const std::optional<ShownMessage> notice = MessageTitled("提示");
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->text, "最新商店数据加载失败,将使用本地数据");
  EXPECT_EQ(window->Ui().List().RowCount(), ExpectedRows());
  EXPECT_THAT(window->Ui().Text(kMainWindow), StartsWith("Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:"));
  EXPECT_TRUE(EndRequests().empty());
}

TEST_F(MainWindowStartupTest, ExitDuringTheDownloadEndsAtOnceWithZero) {
  Prepare();
  sim::Fault slow;
  slow.delay = std::chrono::milliseconds(3000);
  server->InjectFault("/supercat/", slow, sim::FaultMatch::kPrefix);
  Launch(ChooserOutcome{"繁中", "香港"});

  // Loading: the download is under way, the window still takes clicks.
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->Ui().Text(kMainWindow) == kDownloadCaption; }, kLoadTimeoutMs));
  auto* exitButton = window->findChild<QPushButton*>(QStringLiteral("按钮1"));
  ASSERT_NE(exitButton, nullptr);
  ASSERT_TRUE(exitButton->isEnabled());
  QTest::mouseClick(exitButton, Qt::LeftButton);
  EXPECT_THAT(EndRequests(), ElementsAre(0));
  EXPECT_FALSE(window->CatalogueWorkerFinished());  // "at once": the worker still runs

  // Closing the window ends the process the same way.
  window->close();
  EXPECT_THAT(EndRequests(), ElementsAre(0, 0));
}

TEST_F(MainWindowStartupTest, ExitWhileTheOnSaleFeedRuns) {
  Prepare();
  sim::Fault slow;
  slow.delay = std::chrono::milliseconds(1500);
  server->InjectFault("/xsearch/", slow, sim::FaultMatch::kPrefix);
  Launch(ChooserOutcome{"英文", "日本"});

  // The window answers while the feed's pages are fetched: the click comes
  // from the event handling that goes on during the feed, as a person's would
  // (once the feed has ended, the catalogue worker no longer waits for the
  // window before it asks for the catalogue).
  bool clicked = false;
  bool catalogueAskedAtClick = true;
  std::vector<int> endAtClick;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (clicked || window->Ui().Text(kMainWindow) != kOnSaleCaption) return;
    clicked = true;
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    endAtClick = EndRequests();
    catalogueAskedAtClick = !CatalogueRequests().empty();
  });
  poll.start(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicked; }, kLoadTimeoutMs));
  poll.stop();
  EXPECT_THAT(endAtClick, ElementsAre(0));
  EXPECT_FALSE(catalogueAskedAtClick);
}

// ---------------------------------------------------------------------------
// The list's menu and the price query in the real window.

// Every region's rate in "[EX]", so the query's rate check passes.
std::string AllRatesIni(const std::string& rate) {
  std::string ini = "[EX]\r\n";
  for (const RegionInfo& region : RegionTable()) ini += std::string(region.currencyCode) + "=" + rate + "\r\n";
  return ini + "Time=2026/12/1\r\n";
}

// Receives the addresses that the desktop services would hand to a browser.
class AddressCatcher : public QObject {
  Q_OBJECT
 public:
  AddressCatcher() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
  }
  ~AddressCatcher() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }
  std::vector<std::string> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

class MainWindowPriceTest : public MainWindowStartupTest {
 protected:
  void SetUp() override {
    Prepare(std::nullopt, AllRatesIni("0.5"));
    Launch(ChooserOutcome{"英文", "美国"});
    ASSERT_TRUE(WaitLoaded());
    window->activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(window.get()));
  }

  QTableView* View() { return window->findChild<QTableView*>(ToQString(kGameListName)); }

  // A right click as the list receives it, the menu answered with `item`.
  void ChooseFromMenu(const std::string& item) {
    answerer->ChooseNextMenuItem(item, Qt::RightButton);
    QWidget* viewport = View()->viewport();
    const QPoint at = viewport->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
  }

  std::vector<sim::RecordedRequest> PriceRequests() const {
    std::vector<sim::RecordedRequest> found;
    for (const sim::RecordedRequest& request : server->Requests()) {
      if (request.path.starts_with("/supercarp/")) found.push_back(request);
    }
    return found;
  }

  // A click on a row's name, as a person selects it (Shift: up to it).
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTableView* view = View();
    const QModelIndex index = view->model()->index(row, kColumnDisplayName);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
    QApplication::processEvents();
  }

  // The arrow of a marked cell (CellTrend as int), nothing when unmarked.
  QVariant TrendOf(int row, int column) { return View()->model()->index(row, column).data(GameListModel::TrendRole); }

  // Starts "查询选中游戏的价格" and waits until the list is back.
  bool QueryAndWait() {
    ChooseFromMenu("查询选中游戏的价格");
    return QTest::qWaitFor([&] { return window->Ui().List().IsEnabled(); }, kLoadTimeoutMs);
  }

  // Ends once the list is enabled again and the current row shows a price.
  bool WaitQueried(int row) {
    return QTest::qWaitFor(
        [&] {
          return window->Ui().List().IsEnabled() && !window->Ui().List().CellText(row, kFirstPriceColumn).empty();
        },
        kLoadTimeoutMs);
  }
};

TEST_F(MainWindowPriceTest, MenuQueryFillsTheCellsAndTheRanking) {
  GameList& list = window->Ui().List();
  ASSERT_GT(list.RowCount(), 2);
  list.SetSelectedRows(std::vector<int>{1});
  const std::string offerId = list.CellText(1, kColumnOfferId);

  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(WaitQueried(1));

  // The menu popped up once, at the pointer, and asked every region for the row.
  const std::vector<sim::RecordedRequest> requests = PriceRequests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(kRegionCount));
  for (const sim::RecordedRequest& request : requests) {
    EXPECT_NE(request.target.find("offerIds=" + offerId), std::string::npos) << request.target;
  }
  // Every region's cell, and the ranking of the current game in the label.
  std::vector<std::string> cells;
  for (const RegionInfo& region : RegionTable()) cells.push_back(list.CellText(1, PriceColumn(region.index)));
  // The simulator's prices of the game, each at its region's rate of the fixture.
  EXPECT_THAT(cells, ElementsAre("2400", "626", "0", "93.6", "10700", "5398", "0", "79.98", "79.98", "65.98", "119.9",
                                 "334", "798", "798", "266", "4598", "0", "107.98", "3340", "294", "4018", "334",
                                 "1594000", "2678"));
  EXPECT_EQ(window->Ui().Text(kPriceLabel),
            "英国(65.98) < 美元区(79.98) < 欧元区(79.98) < 新加坡(93.6) < 加拿大(107.98) < 澳洲(119.9) < 巴西(266) < "
            "马来西亚(294) < 波兰(334) < 土耳其(334) ");
  EXPECT_TRUE(list.CellText(0, kFirstPriceColumn).empty()) << "an unselected row is not asked for";
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->Ui().FocusedControl() == kGameListName; }, 5000))
      << window->Ui().FocusedControl();
  // The screen shows the window as it now stands: the window paints a frame
  // at a time, and no change of the query is left unpainted.
  const auto onScreen = [&] {
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  const auto rendered = [&] { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen() == rendered(); }, 5000));
}

TEST_F(MainWindowPriceTest, AddressItemSelectsTheGameAndQueriesIt) {
  GameList& list = window->Ui().List();
  const int row = 2;
  const std::string path = list.CellText(row, kColumnOfferPath);
  ASSERT_FALSE(path.empty());
  answerer->AnswerNextInputBox("https://www.origin.com/usa/zh-tw/store" + path);
  ChooseFromMenu("输入网址查询");
  ASSERT_TRUE(WaitQueried(row));
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{row}));
  EXPECT_EQ(PriceRequests().size(), static_cast<std::size_t>(kRegionCount));

  // An address of no listed game: the message, the selection kept, no request.
  server->ClearRequests();
  answerer->AnswerNextInputBox("https://www.origin.com/usa/zh-tw/store/no/such/game");
  ChooseFromMenu("输入网址查询");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Messages().empty(); }, 5000));
  EXPECT_EQ(Messages().back().text, kNoMatchingGame);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{row}));
  EXPECT_TRUE(PriceRequests().empty());

  // Text that is no store address says what one needs; a closed box says nothing.
  answerer->AnswerNextInputBox("abc");
  ChooseFromMenu("输入网址查询");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Messages().back().text == kNotAStoreAddress; }, 5000));
  const std::size_t said = Messages().size();
  answerer->AnswerNextInputBox(std::nullopt);
  ChooseFromMenu("输入网址查询");
  EXPECT_EQ(Messages().size(), said);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{row}));
  EXPECT_TRUE(PriceRequests().empty());
}

TEST_F(MainWindowPriceTest, WebItemOpensTheCurrentGamesStorePage) {
  AddressCatcher catcher;
  GameList& list = window->Ui().List();
  list.SetSelectedRows(std::vector<int>{1});
  ChooseFromMenu("在网页中查看");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !catcher.opened.empty(); }, 5000));
  EXPECT_EQ(catcher.opened.front(), StorePageAddress(objects->state.endpoints.storeWeb, list.CellText(1, kColumnOfferPath)));
  EXPECT_TRUE(PriceRequests().empty());
}

// The regions of a row's rmbonly cells that hold a price, cheapest first
// (equal amounts in region order): the order the chart's bars must take.
std::vector<std::string> RegionsByCny(const RowTexts& row) {
  std::vector<std::pair<double, std::string>> priced;
  for (const RegionInfo& region : RegionTable()) {
    const std::string& cell = row[static_cast<std::size_t>(PriceColumn(region.index))];
    if (cell.empty() || cell == "0" || cell == "无汇率") continue;
    priced.emplace_back(std::stod(cell), std::string(region.columnTitle));
  }
  std::stable_sort(priced.begin(), priced.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> titles;
  for (const auto& entry : priced) titles.push_back(entry.second);
  return titles;
}

TEST_F(MainWindowPriceTest, TotalsChartAndExportAfterAQuery) {
  // Rates of about the real size (per yuan), so that the pictures compare like with like.
  const char* rates[] = {"4.4", "1.08", "190", "0.19", "20",  "12",  "5",   "0.14", "0.13", "0.11", "0.21", "0.56",
                         "1.45", "1.5", "0.77", "11.7", "2.5", "0.19", "7.9", "0.62", "140",  "4.5",  "3400", "5.6"};
  for (const RegionInfo& region : RegionTable()) {
    window->Ui().SetText(region.rateBox, rates[static_cast<std::size_t>(region.index - 1)]);
  }
  GameList& list = window->Ui().List();
  ASSERT_GT(list.RowCount(), 4);
  list.SetSelectedRows(std::vector<int>{1, 2, 3});
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(WaitQueried(1));
  const std::vector<std::string> expectedBars = RegionsByCny(list.RowCells(1));
  ASSERT_FALSE(expectedBars.empty());

  struct Seen {
    int totalsRows = -1;
    std::vector<std::string> barLabels;
    std::vector<double> barValues;
    std::vector<QColor> barColours;  // the colour of the set holding each bar
    int historyLines = -1;
    int ticked = -1;
    std::vector<QColor> lineColours;    // every region's line
    std::vector<QColor> tickedColours;  // the lines shown
    bool dotsShown = true;              // every line's observations drawn as dots
    double low = 0, high = 0;
    int ticks = 0;
    QImage lines;
  } seen;
  answerer->SetDialogInspector([&seen](const ModalRequest& request) {
    if (request.kind == ModalRequest::Kind::SaveFile) return;
    QWidget* dialog = request.widget;
    QTest::qWait(200);  // let the charts lay themselves out before the picture
    if (request.kind == ModalRequest::Kind::Totals) {
      auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("totalsTable"));
      if (table != nullptr) seen.totalsRows = table->rowCount();
      dialog->grab().save(DocsScreenshotPath("totals_dialog"));
      return;
    }
    auto* bars = dialog->findChild<QChartView*>(QStringLiteral("barChart"));
    auto* lines = dialog->findChild<QChartView*>(QStringLiteral("historyChart"));
    if (bars == nullptr || lines == nullptr || bars->chart()->series().isEmpty()) return;
    auto* series = qobject_cast<QAbstractBarSeries*>(bars->chart()->series().front());
    auto* axis = qobject_cast<QBarCategoryAxis*>(bars->chart()->axes(Qt::Horizontal).value(0));
    if (series == nullptr || axis == nullptr) return;
    for (int i = 0; i < axis->count(); ++i) {
      seen.barLabels.push_back(ToUtf8(axis->at(i)));
      double value = 0;
      QColor colour;
      for (QBarSet* set : series->barSets()) {
        if (set->at(i) != 0) colour = set->color();
        value += set->at(i);
      }
      seen.barValues.push_back(value);
      seen.barColours.push_back(colour);
    }
    seen.historyLines = static_cast<int>(lines->chart()->series().size());
    seen.ticked = 0;
    for (QAbstractSeries* line : lines->chart()->series()) {
      seen.ticked += line->isVisible() ? 1 : 0;
      auto* xy = qobject_cast<QLineSeries*>(line);
      if (xy == nullptr) continue;
      seen.lineColours.push_back(xy->color());
      if (xy->isVisible()) seen.tickedColours.push_back(xy->color());
      seen.dotsShown = seen.dotsShown && xy->pointsVisible() && xy->markerSize() >= 8;
    }
    if (auto* amounts = qobject_cast<QValueAxis*>(lines->chart()->axes(Qt::Vertical).value(0))) {
      seen.low = amounts->min();
      seen.high = amounts->max();
      seen.ticks = amounts->tickCount();
    }
    seen.lines = lines->grab().toImage().convertToFormat(QImage::Format_RGB32);
    dialog->grab().save(DocsScreenshotPath("price_chart"));
  });

  ChooseFromMenu("选中游戏合计");
  EXPECT_EQ(seen.totalsRows, kRegionCount);
  ChooseFromMenu("价格图表");
  EXPECT_EQ(seen.barLabels, expectedBars);
  EXPECT_TRUE(std::is_sorted(seen.barValues.begin(), seen.barValues.end())) << "bars in CNY order";
  ASSERT_FALSE(seen.barColours.empty());
  EXPECT_EQ(seen.barColours.front(), kOrange);
  for (std::size_t i = 1; i < seen.barColours.size(); ++i) EXPECT_NE(seen.barColours[i], kOrange) << i;
  EXPECT_EQ(seen.historyLines, static_cast<int>(expectedBars.size()));
  EXPECT_EQ(seen.ticked, std::min<int>(3, static_cast<int>(expectedBars.size())));
  EXPECT_TRUE(QFileInfo::exists(DocsScreenshotPath("totals_dialog")));
  EXPECT_TRUE(QFileInfo::exists(DocsScreenshotPath("price_chart")));

  // Every line its own colour; each line shown, a single observation here,
  // drawn as a dot that can be seen.
  for (std::size_t i = 0; i < seen.lineColours.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(seen.lineColours[i], seen.lineColours[j]) << i << " " << j;
  }
  EXPECT_TRUE(seen.dotsShown);
  for (const QColor& colour : seen.tickedColours) {
    int pixels = 0;
    for (int y = 0; y < seen.lines.height(); ++y) {
      for (int x = 0; x < seen.lines.width(); ++x) {
        const QColor pixel = seen.lines.pixelColor(x, y);
        pixels += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                              std::abs(pixel.blue() - colour.blue()) < 30
                      ? 1
                      : 0;
      }
    }
    EXPECT_GE(pixels, 30) << colour.name().toStdString();  // the dot and its legend mark
  }
  // The amount axis ticks on round numbers: a step of 1, 2 or 5 times a
  // power of ten, from a multiple of it.
  ASSERT_GE(seen.ticks, 2);
  const double step = (seen.high - seen.low) / (seen.ticks - 1);
  const double power = std::pow(10.0, std::floor(std::log10(step)));
  const double mantissa = step / power;
  EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 2.5) < 1e-9 ||
              std::abs(mantissa - 5) < 1e-9)
      << seen.low << " to " << seen.high << " in " << seen.ticks;
  EXPECT_NEAR(seen.low / step, std::round(seen.low / step), 1e-9);

  // The export through Qt's save dialog.
  const std::size_t messagesBefore = Messages().size();
  test::TempDir out;
  const std::filesystem::path file = out / "selected.csv";
  answerer->AnswerNextSaveDialog(file.string());
  ChooseFromMenu("导出选中游戏...");
  const std::string csv = test::ReadFileBytes(file);
  EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF" "offerId,")) << csv.substr(0, 40);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 3 * kRegionCount);
  // The file is named, with what it holds.
  ASSERT_EQ(Messages().size(), messagesBefore + 1);
  EXPECT_EQ(Messages().back(), (ShownMessage{"提示", ExportDoneText(3, 3 * kRegionCount, file.string())}));
}

// The name, ranking and languages below the list follow the first selected
// row whatever makes another row that: clicks with and without Ctrl or
// Shift, the keys, the search, the store-address query.
TEST_F(MainWindowPriceTest, DetailsFollowTheFirstSelectedRow) {
  GameList& list = window->Ui().List();
  QTableView* view = View();
  // Rows of distinct names, so that the caption tells them apart.
  std::vector<int> rows;
  std::vector<std::string> seen;
  for (int row = 0; row < list.RowCount() && rows.size() < 5; ++row) {
    const std::string name = list.CellText(row, kColumnDisplayName);
    if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 5u);
  const auto caption = [&] { return window->Ui().Text(kPriceGroup); };
  const auto captionOf = [&](int row) { return std::string(kDetailsCaptionPrefix) + list.CellText(row, kColumnDisplayName); };
  const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
    const QModelIndex index = view->model()->index(row, kColumnDisplayName);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
    QApplication::processEvents();
  };
  const int a = rows[0], c = rows[2];
  click(a, Qt::NoModifier);
  EXPECT_EQ(caption(), captionOf(a));
  click(c, Qt::ControlModifier);
  EXPECT_EQ(caption(), captionOf(std::min(a, c)));
  click(c, Qt::NoModifier);
  EXPECT_EQ(list.SelectedRows(), std::vector<int>{c});
  EXPECT_EQ(caption(), captionOf(c)) << "only C is selected";
  QTest::keyClick(view, Qt::Key_Up);
  QApplication::processEvents();
  EXPECT_EQ(caption(), captionOf(c - 1));
  click(c + 1, Qt::ShiftModifier);
  EXPECT_EQ(caption(), captionOf(list.CurrentRow()));

  // The search selects the matching games and moves them to the top.
  const std::string wanted = list.CellText(rows[4], kColumnDisplayName);
  auto* search = window->findChild<QLineEdit*>(ToQString(kSearchBox));
  ASSERT_NE(search, nullptr);
  search->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  search->insert(ToQString(wanted));
  QTest::keyClick(search, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_FALSE(list.SelectedRows().empty());
  EXPECT_EQ(caption(), std::string(kDetailsCaptionPrefix) + list.CellText(list.CurrentRow(), kColumnDisplayName));
  EXPECT_EQ(caption(), std::string(kDetailsCaptionPrefix) + wanted);

  // The store-address query selects the game it names (its prices are asked too).
  const int last = list.RowCount() - 1;
  answerer->AnswerNextInputBox("https://www.origin.com/usa/zh-tw/store" + list.CellText(last, kColumnOfferPath));
  ChooseFromMenu("输入网址查询");
  ASSERT_TRUE(WaitQueried(last));
  EXPECT_EQ(caption(), captionOf(last));
}

// A history that cannot be kept is said once, in a box of its own: the
// ranking line stays the ranking.
class MainWindowWithoutHistoryTest : public MainWindowPriceTest {
 protected:
  void SetUp() override {
    test::WriteFileBytes(data / "QLM.sqlite", std::string(8192, 'q'));  // no database
    MainWindowPriceTest::SetUp();
  }
};

TEST_F(MainWindowWithoutHistoryTest, TheNoticeHidesNoRanking) {
  GameList& list = window->Ui().List();
  list.SetSelectedRows(std::vector<int>{1});
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(WaitQueried(1));
  QApplication::processEvents();
  EXPECT_EQ(window->Ui().Text(kPriceLabel),
            "英国(65.98) < 美元区(79.98) < 欧元区(79.98) < 新加坡(93.6) < 加拿大(107.98) < 澳洲(119.9) < 巴西(266) < "
            "马来西亚(294) < 波兰(334) < 土耳其(334) ");
  std::vector<ShownMessage> notices;
  for (const ShownMessage& message : Messages()) {
    if (message.text.starts_with("价格历史已停用: ")) notices.push_back(message);
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "提示");
  EXPECT_EQ(notices[0].text, "价格历史已停用: 数据库文件已损坏或不是数据库");

  // A second query says nothing more and shows its ranking too.
  list.SetSelectedRows(std::vector<int>{2});
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(WaitQueried(2));
  QApplication::processEvents();
  EXPECT_EQ(window->Ui().Text(kPriceLabel),
            "英国(13.98) < 美元区(15.98) < 欧元区(15.98) < 新加坡(18.6) < 加拿大(21.98) < 澳洲(23.9) < 巴西(54) < "
            "马来西亚(58) < 波兰(66) < 土耳其(66) ");
  std::size_t after = 0;
  for (const ShownMessage& message : Messages()) after += message.text.starts_with("价格历史已停用: ") ? 1 : 0;
  EXPECT_EQ(after, 1u);
}

// "更新汇率" with two pages failing: their boxes and file lines keep the rate
// they had, the others are fetched and saved, the end names the two; with
// every page failing the file is left as it was, date included.
TEST_F(MainWindowPriceTest, AFailedRatePageKeepsItsRate) {
  sim::Fault notFound;
  notFound.status = 404;
  server->InjectFault("/hl.asp?from=CNY&to=KRW&q=1", notFound);
  server->InjectFault("/hl.asp?from=CNY&to=JPY&q=1", notFound);
  auto* button = window->findChild<QPushButton*>(ToQString(kRateFetchButton));
  ASSERT_NE(button, nullptr);
  const auto fetch = [&] {
    QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor(
        [&] { return button->isEnabled() && window->Ui().Text(kPriceLabel).starts_with("汇率查询完成"); }, kLoadTimeoutMs);
  };
  ASSERT_TRUE(fetch());
  const std::filesystem::path ini = data / "QLM.ini";
  EXPECT_EQ(window->Ui().Text(kPriceLabel), "汇率查询完成, 以下货币查询失败, 保留原值: KRW, JPY");
  EXPECT_EQ(window->Ui().Text("韩元_edit"), "0.5");
  EXPECT_EQ(window->Ui().Text("日元_edit"), "0.5");
  EXPECT_EQ(window->Ui().Text("美元_edit"), "0.14");
  EXPECT_EQ(ReadProfileString(ini, "EX", "KRW", "missing"), "0.5");
  EXPECT_EQ(ReadProfileString(ini, "EX", "JPY", "missing"), "0.5");
  EXPECT_EQ(ReadProfileString(ini, "EX", "USD", "missing"), "0.14");
  EXPECT_EQ(ReadProfileString(ini, "EX", "Time", "missing"), FormatRateDate(LocalToday()));

  // The next price of a region whose page failed still has its rate.
  GameList& list = window->Ui().List();
  list.SetSelectedRows(std::vector<int>{1});
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(WaitQueried(1));
  EXPECT_NE(list.CellText(1, PriceColumn(RegionByCountry("KR")->index)), "无汇率");

  // Every page failing: nothing in the file changes.
  server->InjectFault("/hl.asp", notFound, sim::FaultMatch::kPrefix);
  test::WriteFileBytes(ini, test::ReadFileBytes(ini));  // the bytes as they stand
  const std::string before = test::ReadFileBytes(ini);
  ASSERT_TRUE(fetch());
  EXPECT_EQ(test::ReadFileBytes(ini), before);
  EXPECT_EQ(window->Ui().Text("美元_edit"), "0.14");
  EXPECT_THAT(window->Ui().Text(kPriceLabel), StartsWith("汇率查询完成, 以下货币查询失败, 保留原值: TWD, HKD, KRW"));
}

// The three display modes after a query, for a person to look at; a cell cut
// short shows its whole text as its tooltip, one shown whole has none.
TEST_F(MainWindowPriceTest, EachDisplayModeAndTheTooltipsOfCutCells) {
  // Rates of about the real size, so that the cells read as they would.
  const char* rates[] = {"4.43", "1.09", "183.52", "0.19", "20.49", "12.94", "4.91", "0.14", "0.13", "0.11", "0.21", "0.56",
                         "1.47", "1.48", "0.78",   "11.72", "2.6",  "0.19",  "7.91", "0.65", "127.83", "4.51", "3452.12", "5.62"};
  for (const RegionInfo& region : RegionTable()) {
    window->Ui().SetText(region.rateBox, rates[static_cast<std::size_t>(region.index - 1)]);
  }
  GameList& list = window->Ui().List();
  QTableView* view = View();
  const struct {
    const char* button;
    const char* picture;
  } modes[] = {{"rmbonly", "main_window_rmbonly"}, {"sourceonly", "main_window_sourceonly"},
               {"sourceandrmb", "main_window_sourceandrmb"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.button);
    auto* radio = window->findChild<QRadioButton*>(QString::fromLatin1(mode.button));
    ASSERT_NE(radio, nullptr);
    QTest::mouseClick(radio, Qt::LeftButton);
    ASSERT_TRUE(radio->isChecked());
    list.SetSelectedRows(std::vector<int>{0, 1, 2, 3});
    const std::size_t asked = PriceRequests().size();
    ChooseFromMenu("查询选中游戏的价格");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return PriceRequests().size() >= asked + kRegionCount && window->Ui().List().IsEnabled(); },
        kLoadTimeoutMs));
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(DocsScreenshotPath(mode.picture)));
  }

  // In "显示原币种与人民币" some cells are too long for their column.
  const QFontMetrics metrics(view->font());
  // The cells too long for their column, and those well inside it.
  std::vector<QModelIndex> cut, whole;
  for (int row = 0; row < 4; ++row) {
    for (const RegionInfo& region : RegionTable()) {
      const QModelIndex index = view->model()->index(row, PriceColumn(region.index));
      const int width = metrics.horizontalAdvance(index.data().toString());
      if (width > view->columnWidth(PriceColumn(region.index))) cut.push_back(index);
      if (width + 16 < view->columnWidth(PriceColumn(region.index))) whole.push_back(index);
    }
  }
  ASSERT_FALSE(cut.empty()) << "the query should give some long cells";
  ASSERT_FALSE(whole.empty());
  // The tooltip the list shows for a cell, once the last one has gone.
  const auto tipOf = [&](const QModelIndex& index) -> std::optional<QString> {
    QToolTip::hideText();
    static_cast<void>(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    view->scrollTo(index);
    QApplication::processEvents();
    const QRect cell = view->visualRect(index);
    QHelpEvent help(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? std::optional<QString>(QToolTip::text()) : std::nullopt;
  };
  EXPECT_EQ(tipOf(cut.front()), cut.front().data().toString());
  EXPECT_EQ(tipOf(cut.back()), cut.back().data().toString());
  EXPECT_EQ(tipOf(whole.front()), std::nullopt) << whole.front().data().toString().toStdString();
  QToolTip::hideText();
}

// Scrolled to its last price column, the list still shows the type and the
// name of each row; a click there selects the row as anywhere in the list.
TEST_F(MainWindowPriceTest, TypeAndNameStayInViewWhenTheListScrollsSideways) {
  QTableView* view = View();
  auto* frozen = view->findChild<QTableView*>(QString::fromLatin1(kFrozenColumnsName));
  ASSERT_NE(frozen, nullptr);
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  ASSERT_GT(view->horizontalScrollBar()->value(), 0);
  EXPECT_TRUE(frozen->isVisible());
  EXPECT_FALSE(frozen->isColumnHidden(kColumnDisplayName));
  EXPECT_FALSE(frozen->isColumnHidden(1));
  const QRect name = frozen->visualRect(frozen->model()->index(3, kColumnDisplayName));
  EXPECT_GE(name.left(), view->columnWidth(1) - 1);
  EXPECT_EQ(name.width(), view->columnWidth(kColumnDisplayName));
  EXPECT_EQ(frozen->geometry().left(), view->frameWidth());
  // The last region's column is in view beside them.
  const QRect lastPrice = view->visualRect(view->model()->index(3, kFirstPriceColumn + kRegionCount - 1));
  EXPECT_TRUE(view->viewport()->rect().intersects(lastPrice));

  QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, name.center());
  QApplication::processEvents();
  EXPECT_EQ(window->Ui().List().SelectedRows(), std::vector<int>{3});
  EXPECT_EQ(window->Ui().Text(kPriceGroup),
            std::string(kDetailsCaptionPrefix) + window->Ui().List().CellText(3, kColumnDisplayName));
  EXPECT_TRUE(window->grab().save(ScreenshotPath("main_window_scrolled")));
}

// Qt's own texts are Chinese like the window's, and the program's dialogs
// close with "关闭".
TEST_F(MainWindowPriceTest, QtsOwnTextsAreChinese) {
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), "确定");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "取消");

  std::vector<QString> saveDialogButtons;
  std::vector<QString> closeButtons;
  answerer->SetDialogInspector([&](const ModalRequest& request) {
    if (request.kind == ModalRequest::Kind::SaveFile) {
      for (QDialogButtonBox* box : request.widget->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) saveDialogButtons.push_back(button->text());
      }
      return;
    }
    for (QPushButton* button : request.widget->findChildren<QPushButton*>()) closeButtons.push_back(button->text());
  });
  GameList& list = window->Ui().List();
  list.SetSelectedRows(std::vector<int>{1});
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(WaitQueried(1));
  ChooseFromMenu("选中游戏合计");
  ChooseFromMenu("价格图表");
  EXPECT_THAT(closeButtons, ::testing::Each(QString::fromUtf8("关闭")));
  EXPECT_EQ(closeButtons.size(), 2u);

  // The file dialog: looked at, then cancelled.
  answerer->AnswerNextSaveDialog(std::nullopt);
  ChooseFromMenu("导出选中游戏...");
  ASSERT_FALSE(saveDialogButtons.empty());
  EXPECT_THAT(saveDialogButtons, ::testing::Contains(QString::fromUtf8("取消")));
  for (const QString& text : saveDialogButtons) EXPECT_NE(text, "Cancel");
}

TEST_F(MainWindowPriceTest, WatchListThroughTheMenuAndItsDialog) {
  GameList& list = window->Ui().List();
  ASSERT_GT(list.RowCount(), 3);
  list.SetSelectedRows(std::vector<int>{1, 2});
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(WaitQueried(1));
  // The names the list shows (some of the simulator's offers have only the English one).
  auto nameOf = [&list](int row) {
    const std::string shown = list.CellText(row, kColumnDisplayName);
    return shown.empty() ? list.CellText(row, kColumnItemName) : shown;
  };
  const std::string first = nameOf(1);
  const std::string second = nameOf(2);
  const std::vector<std::string> cheapest = RegionsByCny(list.RowCells(1));
  ASSERT_FALSE(cheapest.empty());

  // Added once; the second add changes nothing and says so.
  const std::size_t before = Messages().size();
  ChooseFromMenu("加入关注列表");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Messages().size() == before + 1; }, 5000));
  EXPECT_EQ(Messages().back().text, "已加入关注列表 (2 个):\r\n" + first + "\r\n" + second +
                                        "\r\n\r\n目标价可在 \"关注列表...\" 中设置。");
  ChooseFromMenu("加入关注列表");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Messages().size() == before + 2; }, 5000));
  EXPECT_EQ(Messages().back().text, "选中的游戏都已在关注列表中, 未作更改 (2 个):\r\n" + first + "\r\n" + second);

  // The dialog through its own widgets: a target above the price marks the
  // first game, a word is refused with a message, and a picture is taken.
  using Kind = WatchListAction::Kind;
  answerer->ActInNextWatchList({{Kind::EditTarget, 0, "99999"}, {Kind::EditTarget, 1, "cheap"}});
  answerer->SetDialogInspector([](const ModalRequest& request) {
    if (request.kind != ModalRequest::Kind::WatchList) return;
    QTest::qWait(100);  // laid out before the picture
    request.widget->grab().save(DocsScreenshotPath("watch_list"));
  });
  ChooseFromMenu("关注列表...");
  answerer->SetDialogInspector(nullptr);
  EXPECT_THAT(answerer->WatchListProblems(), ::testing::IsEmpty());
  std::optional<WatchListView> shown = answerer->LastWatchListShown();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "关注列表");
  ASSERT_EQ(shown->rows.size(), 2u);
  EXPECT_EQ(shown->rows[0].name, first);
  EXPECT_EQ(shown->rows[0].offerId, list.CellText(1, kColumnOfferId));
  EXPECT_EQ(shown->rows[0].target, "99999");
  EXPECT_EQ(shown->rows[0].cheapestRegion, cheapest.front()) << "the cheapest as the ranking orders the regions";
  EXPECT_GE(shown->rows[0].cheapestRegionIndex, 1);
  EXPECT_EQ(shown->rows[0].lowCny, shown->rows[0].cheapestCny) << "one query: the low is today's price";
  EXPECT_EQ(shown->rows[0].mark, "已达目标价");
  EXPECT_EQ(shown->rows[1].target, "");
  EXPECT_EQ(shown->rows[1].mark, "");
  EXPECT_EQ(Messages().back().text, kWatchBadTargetText);
  EXPECT_TRUE(QFileInfo::exists(DocsScreenshotPath("watch_list")));

  // Removing the second game, in a dialog opened anew.
  answerer->ActInNextWatchList({{Kind::Remove, -1, "", {1}}});
  ChooseFromMenu("关注列表...");
  shown = answerer->LastWatchListShown();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->rows.size(), 1u);
  EXPECT_EQ(shown->rows[0].name, first);
  EXPECT_EQ(shown->status, "已移除 1 个游戏: " + second);

  // "立即检查" through its button: a slow region keeps the check running
  // while the dialog goes on painting its progress with both buttons off.
  sim::PriceRegionRule slow;
  slow.delay = std::chrono::milliseconds(600);
  server->AddPriceRegionRule("TW", slow);
  std::vector<std::string> during;
  bool buttonsOffMeanwhile = true;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("watchStatus"));
    auto* check = dialog->findChild<QPushButton*>(QStringLiteral("watchCheck"));
    auto* remove = dialog->findChild<QPushButton*>(QStringLiteral("watchRemove"));
    if (status == nullptr || check == nullptr || remove == nullptr) return;
    const std::string text = status->text().toStdString();
    if (!text.starts_with("检查中")) return;
    if (during.empty() || during.back() != text) during.push_back(text);
    buttonsOffMeanwhile = buttonsOffMeanwhile && !check->isEnabled() && !remove->isEnabled();
  });
  sampler.start(20);
  answerer->ActInNextWatchList({{Kind::Check}});
  ChooseFromMenu("关注列表...");
  sampler.stop();
  shown = answerer->LastWatchListShown();
  ASSERT_TRUE(shown);
  EXPECT_THAT(during, ::testing::Contains("检查中: 第 1/1 批"));
  EXPECT_TRUE(buttonsOffMeanwhile);
  EXPECT_TRUE(shown->checkEnabled);
  ASSERT_EQ(shown->rows.size(), 1u);
  // Under its target, never told before; its price is the one of the
  // query before: no drop, no new low.
  EXPECT_EQ(shown->status, "检查完毕: 1 个游戏; 达到目标价 1 个: " + first);
  EXPECT_NE(shown->rows[0].lastCheck, "未检查");
}

TEST_F(MainWindowPriceTest, ExitDuringAQueryEndsAtOnce) {
  sim::PriceRegionRule slow;
  slow.delay = std::chrono::milliseconds(1500);
  server->AddPriceRegionRule("TW", slow);
  window->Ui().List().SetSelectedRows(std::vector<int>{0});
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Ui().List().IsEnabled(); }, 5000));

  auto* exitButton = window->findChild<QPushButton*>(QStringLiteral("按钮1"));
  ASSERT_NE(exitButton, nullptr);
  QTest::mouseClick(exitButton, Qt::LeftButton);
  EXPECT_THAT(EndRequests(), ElementsAre(0));
  EXPECT_FALSE(window->Ui().List().IsEnabled()) << "at once: the query still runs";
}

// A server that drips: Esc on the window ends the price query at once, and a
// click on the cancel control beside the progress text ends the rate fetch;
// the list and "按钮2" come back enabled and what was answered is kept.
TEST_F(MainWindowPriceTest, EscAndTheCancelControlEndAQueryAndAFetchAtOnce) {
  sim::Fault drip;  // a byte a second: 30 s without a byte never pass
  drip.drip = std::chrono::milliseconds(1000);
  server->InjectFault("/supercarp/rating/offers/anonymous?country=KR&", drip, sim::FaultMatch::kPrefix);
  server->InjectFault("/hl.asp?from=CNY&to=KRW&", drip, sim::FaultMatch::kPrefix);
  const auto asked = [&](std::string_view part) {
    for (const sim::RecordedRequest& request : server->Requests()) {
      if (request.target.find(part) != std::string::npos) return true;
    }
    return false;
  };
  GameList& list = window->Ui().List();
  list.SetSelectedRows(std::vector<int>{1});
  auto* cancel = window->findChild<QPushButton*>(ToQString(kCancelControl));
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_EQ(cancel->text(), QStringLiteral("取消"));

  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isVisible() && asked("country=KR&"); }, 5000));
  EXPECT_FALSE(list.IsEnabled());
  // Beside the progress text, inside its frame.
  auto* label = window->findChild<QLabel*>(ToQString(kPriceLabel));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(cancel->parentWidget(), label->parentWidget());
  EXPECT_GT(cancel->x(), label->x() + label->fontMetrics().horizontalAdvance(label->text()));
  EXPECT_TRUE(cancel->parentWidget()->rect().contains(cancel->geometry()));
  EXPECT_TRUE(window->grab().save(DocsScreenshotPath("query_cancel")));

  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.IsEnabled(); }, 10000));
  EXPECT_FALSE(cancel->isVisible());
  const std::vector<RegionFailure>& failed = objects->prices.failedRegions;
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.front(), (RegionFailure{RegionByCountry("KR")->index, 0, StopReason::Cancelled}));
  EXPECT_EQ(list.CellText(1, PriceColumn(1)), "2400");  // TW answered before
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->Ui().FocusedControl() == kGameListName; }, 5000));

  auto* fetchButton = window->findChild<QPushButton*>(ToQString(kRateFetchButton));
  ASSERT_NE(fetchButton, nullptr);
  QTest::mouseClick(fetchButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isVisible() && asked("to=KRW&"); }, 5000));
  EXPECT_FALSE(fetchButton->isEnabled());
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fetchButton->isEnabled(); }, 10000));
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_THAT(window->Ui().Text(kPriceLabel), StartsWith(std::string(kRateFetchCancelledPrefix) + "KRW"));
  EXPECT_NE(window->Ui().Text("新台币_edit"), "0.5");  // in before the click, and kept
  EXPECT_EQ(window->Ui().Text("韩元_edit"), "0.5");

  // Hidden, Esc does nothing: the next query runs to its end.
  server->ClearFaults();
  QTest::keyClick(window.get(), Qt::Key_Escape);
  list.SetSelectedRows(std::vector<int>{2});
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(WaitQueried(2));
  EXPECT_TRUE(objects->prices.failedRegions.empty());
}

// The price service's answer listing one offer at one price.
std::string OnePriceAnswer(const std::string& offerId, const std::string& price) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><offerRatingResults><offerRatingResult><offerId>" + offerId +
         "</offerId><rating><finalTotalAmount>" + price + "</finalTotalAmount></rating></offerRatingResult>"
         "</offerRatingResults>";
}

// A service that closes every connection: the rows keep what they had, a
// box names every region and why, and each row asked says it in its label.
// Then only two regions fail: the label names them, before the ranking.
TEST_F(MainWindowPriceTest, AFailedQueryNamesItsRegionsAndWhy) {
  GameList& list = window->Ui().List();
  ASSERT_GE(list.RowCount(), 10);
  sim::PriceRegionRule dropped;
  dropped.dropConnection = true;
  for (const RegionInfo& region : RegionTable()) server->AddPriceRegionRule(std::string(region.countryCode), dropped);
  ClickRow(0);
  ClickRow(9, Qt::ShiftModifier);
  ASSERT_EQ(list.SelectedRows().size(), 10u);
  ASSERT_TRUE(QueryAndWait());
  ASSERT_TRUE(QTest::qWaitFor([&] { return MessageTitled("提示").has_value(); }, 5000));
  const ShownMessage box = *MessageTitled("提示");
  EXPECT_THAT(box.text, StartsWith(std::string(kNothingAnsweredPrefix) + "无应答: 台湾、香港、韩国"));
  EXPECT_THAT(box.text, ::testing::HasSubstr("、乌拉圭\r\n"));
  for (int row = 0; row < 10; ++row) EXPECT_EQ(list.CellText(row, kFirstPriceColumn), "") << row;
  const std::string noneAnswered = window->Ui().Text(kPriceLabel);
  EXPECT_THAT(noneAnswered, StartsWith("24 个区域查询失败 (台湾、香港、韩国、新加坡、日本、俄罗斯 等 24 个: 无应答)"));
  EXPECT_THAT(noneAnswered, ::testing::EndsWith(std::string(kNoRanking)));
  // Every row asked says so when it becomes the current one.
  ClickRow(5);
  EXPECT_EQ(window->Ui().Text(kPriceLabel), noneAnswered);

  server->ClearPriceRules();
  sim::PriceRegionRule error;
  error.status = 500;
  server->AddPriceRegionRule("HK", error);
  server->AddPriceRegionRule("JP", dropped);
  ClickRow(1);
  ASSERT_TRUE(QueryAndWait());
  const std::string label = window->Ui().Text(kPriceLabel);
  EXPECT_THAT(label, StartsWith("2 个区域查询失败 (香港: HTTP 500; 日本: 无应答), 其单元格未更新  |  "));
  EXPECT_THAT(label, ::testing::HasSubstr("英国(65.98) < 美元区(79.98)")) << "the ranking follows";
  EXPECT_EQ(window->Ui().ToolTip(kPriceLabel), "2 个区域查询失败 (香港: HTTP 500; 日本: 无应答), 其单元格未更新");
  EXPECT_EQ(list.CellText(1, PriceColumn(RegionByCountry("HK")->index)), "0") << "no price came";
  QApplication::processEvents();
  EXPECT_TRUE(window->grab().save(DocsScreenshotPath("query_failed_regions")));
}

// Esc during a query: the label says it was stopped and how many regions
// were not asked, and the marks of the cells it did not rewrite stay.
TEST_F(MainWindowPriceTest, ACancelledQuerySaysSoAndKeepsTheMarksStillTrue) {
  GameList& list = window->Ui().List();
  ClickRow(1);
  ClickRow(2, Qt::ControlModifier);
  ASSERT_EQ(list.SelectedRows(), (std::vector<int>{1, 2}));
  ASSERT_TRUE(QueryAndWait());
  const std::string offerId = list.CellText(1, kColumnOfferId);
  const int tw = PriceColumn(RegionByCountry("TW")->index);
  const int gb = PriceColumn(RegionByCountry("GB")->index);
  ASSERT_EQ(list.CellText(1, tw), "2400");
  // Two prices change: both cells are marked.
  sim::PriceRegionRule cheaper;
  cheaper.body = OnePriceAnswer(offerId, "1000");
  server->AddPriceRegionRule("TW", cheaper);
  cheaper.body = OnePriceAnswer(offerId, "10");
  server->AddPriceRegionRule("GB", cheaper);
  ASSERT_TRUE(QueryAndWait());
  ASSERT_EQ(list.CellText(1, tw), "2000");
  ASSERT_EQ(list.CellText(1, gb), "20");
  ASSERT_TRUE(QTest::qWaitFor([&] { return TrendOf(1, gb).isValid(); }, 5000)) << "marked after the record";
  EXPECT_EQ(TrendOf(1, gb).toInt(), static_cast<int>(CellTrend::Down));
  EXPECT_EQ(TrendOf(1, tw).toInt(), static_cast<int>(CellTrend::Down));

  // KR drips: TW and HK answer, then Esc. One region at a time, so none
  // after KR is asked.
  objects->state.network.maxParallelRequests = 1;
  sim::Fault drip;
  drip.drip = std::chrono::milliseconds(1000);
  server->InjectFault("/supercarp/rating/offers/anonymous?country=KR&", drip, sim::FaultMatch::kPrefix);
  auto* cancel = window->findChild<QPushButton*>(ToQString(kCancelControl));
  ASSERT_NE(cancel, nullptr);
  server->ClearRequests();
  ChooseFromMenu("查询选中游戏的价格");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const sim::RecordedRequest& request : server->Requests()) {
          if (cancel->isVisible() && request.target.find("country=KR&") != std::string::npos) return true;
        }
        return false;
      },
      5000));
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.IsEnabled(); }, 10000));
  const std::string label = window->Ui().Text(kPriceLabel);
  EXPECT_THAT(label, StartsWith("价格查询已取消, 22 个区域未查询, 其单元格未更新  |  "));
  // The record of the stopped run comes after the list: wait for it to mark
  // TW, which answered its price of before.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !TrendOf(1, tw).isValid(); }, 5000));
  EXPECT_EQ(list.CellText(1, gb), "20");
  EXPECT_EQ(TrendOf(1, gb).toInt(), static_cast<int>(CellTrend::Down)) << "GB was not asked: its mark is still true";
  // The other game asked says so too; the first, unselected, shows its mark.
  ClickRow(2);
  EXPECT_THAT(window->Ui().Text(kPriceLabel), StartsWith("价格查询已取消, 22 个区域未查询, 其单元格未更新  |  "));
  QApplication::processEvents();
  EXPECT_TRUE(window->grab().save(DocsScreenshotPath("query_cancelled")));
}

// A game of many languages: the label scrolls to its last line, with the
// mouse wheel, and the next game's languages show from their first.
TEST_F(MainWindowPriceTest, ALongLanguageListScrollsToItsLastLine) {
  GameList& list = window->Ui().List();
  int most = -1;
  std::size_t longest = 0;
  for (int row = 0; row < list.RowCount(); ++row) {
    const std::size_t length = LanguageNamesFor(list.CellText(row, kColumnLanguages)).size();
    if (length > longest) {
      longest = length;
      most = row;
    }
  }
  ASSERT_GE(most, 0);
  auto* label = window->findChild<QLabel*>(ToQString(kLanguageLabel));
  ASSERT_NE(label, nullptr);
  QScrollArea* area = LabelScrollArea(*label);
  ASSERT_NE(area, nullptr);
  ClickRow(most);
  ASSERT_EQ(ToUtf8(label->text()), LanguageNamesFor(list.CellText(most, kColumnLanguages)));
  QApplication::processEvents();
  QWidget* viewport = area->viewport();
  const auto lastLineShown = [&] {
    const QPoint bottom = label->mapTo(viewport, QPoint(0, label->height() - 1));
    return viewport->rect().contains(bottom);
  };
  ASSERT_FALSE(lastLineShown()) << "the simulator's widest game should need more lines than the label shows";
  for (int turn = 0; turn < 20 && !lastLineShown(); ++turn) {
    const QPointF at = viewport->rect().center();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QApplication::processEvents();
  }
  EXPECT_TRUE(lastLineShown());
  EXPECT_TRUE(window->grab().save(ScreenshotPath("languages_scrolled")));

  ClickRow(most == 0 ? 1 : 0);
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

// Runs three minutes apart: the time axis spans minutes, its labels are
// round minutes, and the dots of the runs stand apart.
TEST_F(MainWindowPriceTest, ChartOfRunsMinutesApartUsesAMinuteAxis) {
  GameList& list = window->Ui().List();
  ClickRow(1);
  ASSERT_TRUE(QueryAndWait());
  const std::string offerId = list.CellText(1, kColumnOfferId);
  // Three earlier runs of the game's regions, 9, 6 and 3 minutes ago, a
  // little dearer each time back.
  const std::int64_t now = NowUtc();
  {
    HistoryDatabase db(data / "QLM.sqlite");
    ASSERT_TRUE(db.IsOpen());
    for (int back : {9, 6, 3}) {
      std::vector<PriceObservation> run;
      for (const RegionInfo& region : RegionTable()) {
        const std::string cell = list.CellText(1, PriceColumn(region.index));
        if (cell.empty() || cell == "0") continue;
        const std::string cny = std::to_string(std::stod(cell) * (1 + back / 100.0));
        run.push_back({now - back * 60, offerId, std::string(region.countryCode), std::string(region.currencyCode),
                       cell, "0.5", cny});
      }
      ASSERT_TRUE(db.RecordPrices(run));
    }
  }
  // The query's own run is kept after the list comes back.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        HistoryDatabase db(data / "QLM.sqlite");
        const auto kept = db.Observations(offerId, "TW");
        return kept && kept->size() == 4;
      },
      5000));

  struct Seen {
    std::vector<double> tickTimes;  // ms
    std::vector<std::string> labels;
    double first = 0, last = 0;
    std::vector<std::vector<double>> xs;  // each line's dots, in pixels
  } seen;
  answerer->SetDialogInspector([&seen](const ModalRequest& request) {
    if (request.kind != ModalRequest::Kind::Chart) return;
    QTest::qWait(200);  // laid out before the picture
    auto* view = request.widget->findChild<QChartView*>(QStringLiteral("historyChart"));
    if (view == nullptr) return;
    auto* axis = qobject_cast<QCategoryAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
    if (axis == nullptr) return;
    seen.first = axis->min();
    seen.last = axis->max();
    for (const QString& label : axis->categoriesLabels()) {
      seen.labels.push_back(ToUtf8(label));
      seen.tickTimes.push_back(axis->endValue(label));
    }
    for (QAbstractSeries* abstract : view->chart()->series()) {
      auto* line = qobject_cast<QLineSeries*>(abstract);
      if (line == nullptr || !line->isVisible()) continue;
      std::vector<double> xs;
      for (const QPointF& point : line->points()) xs.push_back(view->chart()->mapToPosition(point, line).x());
      seen.xs.push_back(xs);
    }
    request.widget->grab().save(DocsScreenshotPath("price_chart_close_runs"));
  });
  ChooseFromMenu("价格图表");
  ASSERT_FALSE(seen.labels.empty());
  EXPECT_LE(seen.labels.size(), static_cast<std::size_t>(kMostTimeTicks));
  // Minutes, not a day: the axis spans the runs and a little more.
  EXPECT_LT(seen.last - seen.first, 30 * 60 * 1000.0);
  EXPECT_LE(seen.first, static_cast<double>(now - 9 * 60) * 1000);
  EXPECT_GE(seen.last, static_cast<double>(now) * 1000);
  for (std::size_t i = 0; i < seen.labels.size(); ++i) {
    SCOPED_TRACE(seen.labels[i]);
    EXPECT_EQ(std::fmod(seen.tickTimes[i], 60000.0), 0.0) << "on a whole minute";
    // "05:34", or "12-01 23:58" when the minutes run over midnight.
    EXPECT_THAT(seen.labels[i], ::testing::MatchesRegex("([0-9]{2}-[0-9]{2} )?[0-9]{2}:[0-9]{2}"));
  }
  ASSERT_FALSE(seen.xs.empty());
  for (const std::vector<double>& xs : seen.xs) {
    ASSERT_EQ(xs.size(), 4u);
    for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i] - xs[i - 1], 9.0) << "a dot's width apart";
  }
  EXPECT_TRUE(QFileInfo::exists(DocsScreenshotPath("price_chart_close_runs")));
}

}  // namespace
}  // namespace qlm

#include "main_window_test.moc"
