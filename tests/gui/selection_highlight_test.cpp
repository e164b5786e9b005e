// The list's selection colours read back from rendered pixels: selected rows
// white on RGB(235,106,56) in every cell while another control has the focus,
// unselected rows in the list's own colours, no focus rectangle, and the
// list's own events unchanged.
#include "app/qt/layout_builder.h"
#include "app/qt/selection_highlight_delegate.h"
#include "app/selection_highlight.h"
#include "window/window_layout.h"
#include "qt_window_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qlm {
namespace {

// Each test fills the list in SetUp and usually calls Install to attach the highlight painter to
// the harness window and register an entry for the main window's game list. It then grabs the
// list's viewport with Render and classifies the pixels with Measure or EdgesAre. Measure accepts
// a row when most of its pixels exactly match the background, some lie near the text colour, and
// none fall outside the per-channel range the two colours span. Render also saves each grab as a
// PNG under the artifact directory.
const QColor kOrange(235, 106, 56);

// Pixel counts of one row's visible cells.
struct RowPixels {
  // The counters are independent, so one pixel may count in several of them or in none.
  int total = 0;
  int exactly = 0;      // of the colour asked about
  int textLike = 0;     // as strong as the text colour asked about
  int outside = 0;      // neither background, text, nor a blend of the two
};

// True when value lies in the closed range between a and b, in either order, widened by slack on
// both sides; for example, Between(233, 235, 255, 3) holds, while Between(231, 235, 255, 3) does
// not because the lower bound is 232.
bool Between(int value, int a, int b, int slack) {
  return value >= std::min(a, b) - slack && value <= std::max(a, b) + slack;
}

class SelectionHighlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<RowTexts> rows;
    for (int i = 0; i < 6; ++i) {
      // Alternate rows get different second texts, and the rows carry non-ASCII text too, so the
      // pixel checks also cover those glyphs.
      rows.push_back({"OFB-EAST:" + std::to_string(i), i % 2 ? "本体(DGS)" : "DLC(G)", "ITEM", "战地风云 Game " + std::to_string(i)});
    }
    list().AppendRows(rows);
    // Gives row 1 a non-empty cell in column 6, the column the arrow test later reads.
    list().SetCellText(1, 6, "59.99 (13.54)");
  }

  GameList& list() { return harness_.Ui().List(); }
  QTableView& view() { return *harness_.QtUi().QtList().View(); }

  void Install() {
    // Attaching binds the targets to this window before any entry is added; processEvents then
    // lets the resulting repaint requests run before a test renders.
    AttachSelectionHighlight(targets_, harness_.Window());
    InstallSelectionHighlight(targets_, kMainWindow, kGameListName, kHighlightTextColour, kHighlightBackgroundColour, true);
    QApplication::processEvents();
  }

  QImage Render(const char* name) {
    QApplication::processEvents();
    // grab() paints the viewport off screen, and converting to RGB32 lets pixelColor compare
    // exactly with opaque colours.
    QImage image = view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QStringLiteral(QLM_GUI_ARTIFACT_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".png"));
    return image;
  }

  // Every pixel of the row's visible cells against a background and a text colour.
  RowPixels Measure(const QImage& image, int row, const QColor& background, const QColor& text) {
    RowPixels pixels;
    const QRect rowRect(0, view().rowViewportPosition(row), image.width(), view().rowHeight(row));
    int right = 0;
    // The right end of the rightmost visible column; with columns ending at x=400 in a 600-pixel
    // grab, only x 0 to 399 are measured, so the empty viewport past the last column is not
    // counted as background.
    for (int column = 0; column < view().model()->columnCount(); ++column) {
      if (!view().isColumnHidden(column)) right = std::max(right, view().columnViewportPosition(column) + view().columnWidth(column));
    }
    const QRect cells = rowRect.intersected(QRect(0, 0, std::min(right, image.width()), image.height()));
    for (int y = cells.top(); y <= cells.bottom(); ++y) {
      for (int x = cells.left(); x <= cells.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        ++pixels.total;
        if (pixel == background) ++pixels.exactly;
        // Manhattan distance in RGB; a pixel at (250,250,250) is 15 away from white, which is
        // under 60 and so counts as text-like.
        const int distance = std::abs(pixel.red() - text.red()) + std::abs(pixel.green() - text.green()) +
                             std::abs(pixel.blue() - text.blue());
        if (distance < 60) ++pixels.textLike;
        // A channel more than 3 beyond the background-to-text range marks the pixel as outside, so
        // anti-aliased blends pass but a third colour such as a frame or a red mark fails; against
        // orange and white, red must lie in 232..258.
        if (!Between(pixel.red(), background.red(), text.red(), 3) ||
            !Between(pixel.green(), background.green(), text.green(), 3) ||
            !Between(pixel.blue(), background.blue(), text.blue(), 3)) {
          ++pixels.outside;
        }
      }
    }
    return pixels;
  }

  // The outermost lines of a row's visible cells, where a focus rectangle would be.
  bool EdgesAre(const QImage& image, int row, const QColor& colour) {
    const int top = view().rowViewportPosition(row);
    const int bottom = top + view().rowHeight(row) - 1;
    // The end of column 3, clamped to the image width, is taken as the row's last visible pixel.
    const int right = std::min(image.width(), view().columnViewportPosition(3) + view().columnWidth(3)) - 1;
    for (int x = 0; x <= right; ++x) {
      if (image.pixelColor(x, top) != colour || image.pixelColor(x, bottom) != colour) return false;
    }
    for (int y = top; y <= bottom; ++y) {
      if (image.pixelColor(0, y) != colour || image.pixelColor(right, y) != colour) return false;
    }
    return true;
  }

  // The Active group is used because each test activates or keeps the window active before
  // rendering; these are the colours unselected rows should show.
  QColor Base() { return view().palette().color(QPalette::Active, QPalette::Base); }
  QColor Text() { return view().palette().color(QPalette::Active, QPalette::Text); }

  HighlightTargets targets_;  // outlives the window, whose painter reads it
  // Declared after targets_, so the window is destroyed before the targets its painter reads.
  test::QtWindowHarness harness_;
};

TEST_F(SelectionHighlightTest, SelectedRowsAreWhiteOnOrangeWhileAnotherControlHasTheFocus) {
  Install();
  list().SetSelectedRows(std::vector<int>{1, 3});
  // Focus moves to the search box and the window is reactivated, so the list is unfocused inside
  // an active window; the ASSERTs stop the test when that state was not reached, since the pixels
  // would then describe another case.
  harness_.Ui().SetFocus(kSearchBox);
  harness_.Window().activateWindow();
  static_cast<void>(QTest::qWaitForWindowActive(&harness_.Window()));
  ASSERT_EQ(harness_.Ui().FocusedControl(), kSearchBox);
  ASSERT_FALSE(view().hasFocus());

  const QImage image = Render("highlight-focus-elsewhere");
  for (int row : {1, 3}) {
    SCOPED_TRACE(row);
    const RowPixels selected = Measure(image, row, kOrange, Qt::white);
    // More than three quarters must be orange; the text and its blends cover the rest.
    EXPECT_GT(selected.exactly, selected.total * 3 / 4) << "mostly orange background";
    EXPECT_GT(selected.textLike, 0) << "white text";
    EXPECT_EQ(selected.outside, 0) << "nothing but orange, white and their blends, in every cell";
  }
  for (int row : {0, 2, 4, 5}) {
    SCOPED_TRACE(row);
    const RowPixels plain = Measure(image, row, Base(), Text());
    EXPECT_GT(plain.exactly, plain.total * 3 / 4);
    EXPECT_GT(plain.textLike, 0);
    EXPECT_EQ(plain.outside, 0) << "the list's own colours only";
  }
}

TEST_F(SelectionHighlightTest, TheListWithFocusDrawsNoFocusRectangle) {
  Install();
  list().SelectRow(1);
  harness_.Ui().SetFocus(kGameListName);
  // Row 4 becomes current without being selected, so a focus frame would be drawn there while its
  // colours stay plain.
  view().selectionModel()->setCurrentIndex(view().model()->index(4, 3), QItemSelectionModel::NoUpdate);
  harness_.Window().activateWindow();
  static_cast<void>(QTest::qWaitForWindowActive(&harness_.Window()));

  const QImage image = Render("highlight-list-focused");
  EXPECT_TRUE(EdgesAre(image, 4, Base())) << "the current row has no frame";
  EXPECT_EQ(Measure(image, 4, Base(), Text()).outside, 0);
  const RowPixels selected = Measure(image, 1, kOrange, Qt::white);
  EXPECT_EQ(selected.outside, 0);
  EXPECT_GT(selected.exactly, selected.total * 3 / 4);
}

TEST_F(SelectionHighlightTest, WithoutTheInstallationTheStyleDrawsTheSelection) {
  list().SelectRow(1);
  const QImage image = Render("highlight-not-installed");
  // Before Install the style draws the selection in its own colour, so no pixel equals the orange
  // exactly.
  EXPECT_EQ(Measure(image, 1, kOrange, Qt::white).exactly, 0);
  Install();
  EXPECT_GT(Measure(Render("highlight-installed"), 1, kOrange, Qt::white).exactly, 0);
  // Installing again changes the colours of the one entry.
  InstallSelectionHighlight(targets_, kMainWindow, kGameListName, Rgb{0, 0, 0}, Rgb{0, 128, 0}, true);
  EXPECT_EQ(targets_.Entries().size(), 1u);
  // The new pair is black text on (0,128,0), so Measure checks against it.
  const RowPixels green = Measure(Render("highlight-reinstalled"), 1, QColor(0, 128, 0), Qt::black);
  EXPECT_GT(green.exactly, green.total * 3 / 4);
}

TEST_F(SelectionHighlightTest, ClicksAndSelectionSignalsGoOnAsBefore) {
  Install();
  QSignalSpy clicked(&view(), &QAbstractItemView::clicked);
  QSignalSpy selectionChanged(view().selectionModel(), &QItemSelectionModel::selectionChanged);
  QSignalSpy currentChanged(view().selectionModel(), &QItemSelectionModel::currentChanged);
  // Centre of row 2's column 3 cell, a point inside the visible list.
  const QPoint row2 = view().visualRect(view().model()->index(2, 3)).center();
  QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::NoModifier, row2);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_GE(selectionChanged.count(), 1);
  EXPECT_GE(currentChanged.count(), 1);
  EXPECT_EQ(list().SelectedRows(), (std::vector<int>{2}));
  const RowPixels selected = Measure(Render("highlight-clicked"), 2, kOrange, Qt::white);
  EXPECT_GT(selected.exactly, selected.total * 3 / 4);
}

TEST_F(SelectionHighlightTest, MarkedCellsShowTheirColourUnlessTheirRowIsSelected) {
  Install();
  const Rgb red{200, 0, 0};
  // Rows 1 and 2 both get a red mark in column 3, and only row 1 is then selected.
  list().SetCellHints(std::vector<CellHint>{{1, 3, red, "上次: 1"}, {2, 3, red, "上次: 2"}});
  list().SelectRow(1);
  const QImage image = Render("highlight-marked-cells");
  // The selected row: white on orange, the mark's red nowhere.
  const RowPixels selected = Measure(image, 1, kOrange, Qt::white);
  EXPECT_GT(selected.textLike, 0);
  EXPECT_EQ(selected.outside, 0);
  // The plain row: its marked cell's text is red.
  const RowPixels marked = Measure(image, 2, Base(), QColor(200, 0, 0));
  EXPECT_GT(marked.textLike, 0) << "red text in the marked cell";
}

// A changed price keeps its arrow under the highlight: white on a selected
// row, in the mark's colour on the others; down for cheaper, up for dearer.
TEST_F(SelectionHighlightTest, ChangeArrowsStayOnSelectedRows) {
  Install();
  const Rgb green{0, 140, 0};
  const Rgb red{200, 0, 0};
  list().SetCellHints(std::vector<CellHint>{{1, 6, green, "上次: 1", CellTrend::Down},
                                            {2, 6, red, "上次: 2", CellTrend::Up},
                                            {3, 6, red, "上次: 3", CellTrend::None}});
  list().SelectRow(1);
  const QImage image = Render("highlight-change-arrows");
  // Pixels near `colour` in the upper and the lower half of the right end
  // of a cell, where the arrow goes.
  const auto arrow = [&](int row, const QColor& colour) {
    const QRect cell = view().visualRect(view().model()->index(row, 6));
    // The rightmost 14 pixels of the cell, the full cell height.
    const QRect end(cell.right() - 14, cell.top(), 14, cell.height());
    std::pair<int, int> halves{0, 0};
    for (int y = end.top(); y <= end.bottom(); ++y) {
      for (int x = end.left(); x <= end.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        const int distance = std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                             std::abs(pixel.blue() - colour.blue());
        // Pixels at a distance of 40 or more from the colour are skipped.
        if (distance >= 40) continue;
        (y < end.center().y() ? halves.first : halves.second) += 1;
      }
    }
    return halves;
  };
  const auto [selectedTop, selectedBottom] = arrow(1, Qt::white);
  EXPECT_GT(selectedTop + selectedBottom, 6) << "a white arrow on the orange row";
  EXPECT_GT(selectedTop, selectedBottom) << "pointing down: its wide end on top";
  const auto [plainTop, plainBottom] = arrow(2, QColor(200, 0, 0));
  EXPECT_GT(plainTop + plainBottom, 6) << "a red arrow on the plain row";
  EXPECT_LT(plainTop, plainBottom) << "pointing up";
  const auto [noneTop, noneBottom] = arrow(3, QColor(200, 0, 0));
  // Row 3 is marked red but has CellTrend::None, so the strip must hold no near-red pixel at all.
  EXPECT_EQ(noneTop + noneBottom, 0) << "no arrow without a trend";
}

TEST_F(SelectionHighlightTest, AnotherWindowsEntryLeavesThisListAlone) {
  AttachSelectionHighlight(targets_, harness_.Window());
  // The entry names another window with the same list name, so this window's list keeps the
  // style's selection and no pixel matches the orange.
  InstallSelectionHighlight(targets_, "RegionChooser", kGameListName, kHighlightTextColour, kHighlightBackgroundColour, true);
  list().SelectRow(1);
  EXPECT_EQ(Measure(Render("highlight-other-window"), 1, kOrange, Qt::white).exactly, 0);
}

}  // namespace
}  // namespace qlm
