#include "qt_window_fixture.h"

#include "app/qt/layout_builder.h"
#include "window/window_layout.h"

#include <QEventLoop>
#include <QMetaObject>

#include <thread>

namespace qlm::test {

QtWindowHarness::QtWindowHarness() : window_(std::make_unique<QWidget>()) {
  BuildLayout(*window_, MainWindowLayout());
  ui_ = std::make_unique<QtToolkit>(*window_);
  answerer_ = std::make_unique<ModalAnswerer>(*ui_);
  ui_->SetEndProcessHandler([this](int exitCode) {
    std::lock_guard lock(endMutex_);
    endRequests_.push_back(exitCode);
  });
  window_->show();
}

QtWindowHarness::~QtWindowHarness() {
  answerer_.reset();
  ui_.reset();
  window_.reset();
}

void QtWindowHarness::RunOnWorker(std::function<void()> work) {
  QEventLoop loop;
  std::thread worker([&] {
    work();
    // Queued: handled inside loop.exec() even if the work ends before it starts.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

std::vector<int> QtWindowHarness::EndRequests() {
  std::lock_guard lock(endMutex_);
  return endRequests_;
}

}  // namespace qlm::test
