#include "app/qt/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace qlm {

FramePacer::FramePacer(QWidget& window, std::chrono::milliseconds frame)
    : QObject(&window), window_(&window), frame_(frame), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] { PaintNow(); });
  window.installEventFilter(this);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
  // Qt asks a window to paint what is dirty with an UpdateRequest to the
  // top-level widget; while one is held Qt asks no more, and the held one
  // paints everything that became dirty meanwhile.
  if (watched != window_ || event->type() != QEvent::UpdateRequest || releasing_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!timer_->isActive() && (!lastPaint_ || now - *lastPaint_ >= frame_)) {
    lastPaint_ = now;
    return false;
  }
  if (!timer_->isActive()) {
    ++deferred_;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*lastPaint_ + frame_ - now);
    timer_->start(std::max(wait, std::chrono::milliseconds(0)));
  }
  return true;
}

void FramePacer::PaintNow() {
  lastPaint_ = std::chrono::steady_clock::now();
  // Sent, not posted: the frame is due now, and the request Qt holds for it
  // is answered by this one.
  releasing_ = true;
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window_, &request);
  releasing_ = false;
}

}  // namespace qlm
