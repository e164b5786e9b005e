#pragma once
// Paints a window at most once a frame. Qt repaints a window at the first
// turn of the event loop after any change; a worker whose calls arrive one
// by one (a price query naming each region it awaits, writing its cells,
// enabling and focusing the list) would have the window painted after each,
// and the user-interface thread would spend its time painting pictures that
// no screen ever shows, while the worker waits for its next call. With the
// pacer a change shows at once when the window has not been painted within
// the last frame, and otherwise with the next frame, all changes of that
// frame in one paint. Nothing else changes: every change is painted (a
// QWidget::repaint() within a frame of the last paint comes with the next
// frame too), and what is painted is what the widgets hold by then.
#include <QObject>

#include <chrono>
#include <optional>

class QTimer;
class QWidget;

namespace qlm {

// One frame at 60 Hz, the refresh rate of common screens.
inline constexpr std::chrono::milliseconds kPaintFrame{16};

class FramePacer final : public QObject {
  Q_OBJECT

 public:
  // Paces the paints of `window`, a top-level widget; a child of it, so it
  // lives as long as the window does.
  explicit FramePacer(QWidget& window, std::chrono::milliseconds frame = kPaintFrame);

  // How many paint requests were held for a later frame (for tests).
  int Deferred() const { return deferred_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PaintNow();

  QWidget* window_;
  std::chrono::milliseconds frame_;
  QTimer* timer_;
  std::optional<std::chrono::steady_clock::time_point> lastPaint_;  // none before the first
  bool releasing_ = false;
  int deferred_ = 0;
};

}  // namespace qlm
