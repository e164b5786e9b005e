// The window's paints a frame at a time: changes that come within a frame of
// the last paint wait for the next frame and are then painted together, and
// none is lost.
#include "app/qt/frame_pacer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

namespace qlm {
namespace {

using namespace std::chrono_literals;

// A window that notes the text it shows at each paint.
class PaintedWindow final : public QWidget {
 public:
  PaintedWindow() { resize(200, 60); }

  void Show(std::string text) {
    text_ = std::move(text);
    update();
  }
  const std::vector<std::string>& Painted() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(text_));
    painted_.push_back(text_);
  }

 private:
  std::string text_;
  std::vector<std::string> painted_;
};

// Shows the window and waits until its first picture is painted.
void ShowPainted(PaintedWindow& window) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Painted().empty(); }, 5000));
}

TEST(FramePacerTest, ChangesWithinAFrameWaitAndArePaintedTogether) {
  struct Case {
    const char* what;
    std::chrono::milliseconds frame;
    bool expectHeld;  // whether the changes below wait for a later frame
  };
  // A frame far longer than the test takes holds every change after the
  // first paint; a frame of zero paints each turn of the event loop, as Qt
  // does without a pacer.
  const Case cases[] = {{"long frame", 10min, true}, {"no frame", 0ms, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaintedWindow window;
    auto* pacer = new FramePacer(window, c.frame);
    ShowPainted(window);
    window.Show("first");
    QApplication::processEvents();
    QApplication::processEvents();
    const std::size_t before = window.Painted().size();
    for (const char* text : {"a", "b", "c", "last"}) {
      window.Show(text);
      QApplication::processEvents();
    }
    if (c.expectHeld) {
      EXPECT_EQ(window.Painted().size(), before);
      EXPECT_GE(pacer->Deferred(), 1);
    } else {
      EXPECT_EQ(window.Painted().back(), "last");
      EXPECT_EQ(pacer->Deferred(), 0);
    }
  }
}

TEST(FramePacerTest, AHeldChangeIsPaintedWithTheNextFrame) {
  PaintedWindow window;
  new FramePacer(window, 50ms);
  ShowPainted(window);
  // Within one frame of each other: the later ones wait for the next frame.
  for (const char* text : {"one", "two", "three"}) {
    window.Show(text);
    QApplication::processEvents();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Painted().back() == "three"; }, 5000));
  // Every later change is painted too, and the pacer keeps working frame after frame.
  window.Show("again");
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.Painted().back() == "again"; }, 5000));
  window.Show("and again");
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.Painted().back() == "and again"; }, 5000));
}

}  // namespace
}  // namespace qlm
