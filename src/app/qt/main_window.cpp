#include "app/qt/main_window.h"

#include "app/qt/layout_builder.h"
#include "app/qt/selection_highlight_delegate.h"
#include "window/window_layout.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <string_view>

namespace qlm {

namespace {

// A window manager that never activates the window (a bare X server has
// none) must not keep the catalogue from loading: after this long on screen
// without activation the window counts as activated.
constexpr int kActivationGraceMs = 2000;

// How each control follows a change of the window's size, relative to its
// place in the layout.
struct Anchor {
  std::string_view name;
  bool moveRight;   // keeps its distance to the right edge
  bool moveDown;    // keeps its distance to the bottom edge
  bool growWidth;   // takes up the change in width
  bool growHeight;  // takes up the change in height
};
constexpr Anchor kAnchors[] = {
    {kGameListName, false, false, true, true},
    {kSearchBox, true, true, false, false},  // lies over the list's lower right corner
    {"分组框1", false, true, false, false},
    {kPriceGroup, false, true, true, false},
    {kPriceLabel, false, false, true, false},  // inside the price group, which moves it down
    {kRateGroup, false, true, false, false},
    {kRateProviderBox, false, true, false, false},
    {kRateFetchButton, false, true, false, false},
    {"分组框3", true, true, false, false},
    {"按钮4", true, true, false, false},
};

// The list keeps at least this many pixels of height when the window shrinks.
constexpr int kSmallestListHeight = 120;

}  // namespace

MainWindow::MainWindow(ProcessObjects& objects, StartupServices services)
    : objects_(objects), services_(std::move(services)) {
  if (services_.history == nullptr) services_.history = objects_.history.get();
  BuildLayout(*this, MainWindowLayout());
  const ControlLayout* window = FindMainWindowControl(kMainWindow);
  const ControlLayout* list = FindMainWindowControl(kGameListName);
  if (window != nullptr && list != nullptr) {
    setMinimumSize(window->width, window->height - list->height + kSmallestListHeight);
  }
  ui_ = std::make_unique<QtToolkit>(*this);
  ui_->SetRegionChooser([this] { return RunRegionChooserDialog(chooserHook_); });
  AttachSelectionHighlight(objects_.highlightTargets, *this);

  events_ = std::make_unique<MainWindowEvents>(objects_, *ui_);
  ui_->SetEventHandler([this](const UiEvent& event) { events_->Handle(event); });
}

MainWindow::~MainWindow() {
  ui_->SetEventHandler({});
  // Workers started by handlers (price query, rate fetch) may be waiting for
  // this thread to carry out their calls too.
  while (events_->WorkersRunning()) {
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  events_.reset();
  if (worker_.thread.joinable()) {
    // The worker may be waiting for the user-interface thread to carry out
    // one of its calls: keep handling events until it is done.
    while (!worker_.Finished()) {
      QCoreApplication::processEvents();
      QThread::msleep(2);
    }
    worker_.thread.join();
  }
}

void MainWindow::SetChooserHook(std::function<void(RegionChooser&)> hook) { chooserHook_ = std::move(hook); }

void MainWindow::Start() {
  if (started_) return;
  started_ = true;
  OnMainWindowCreated(objects_.state, *ui_, objects_.highlightTargets, services_);
  show();
  raise();
  activateWindow();
  QPointer<MainWindow> self(this);
  QTimer::singleShot(kActivationGraceMs, this, [self] {
    if (self && self->isVisible()) self->BeginFirstActivation();
  });
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && started_) {
    // Run outside the activation's own delivery: the handler waits and
    // handles events itself.
    QTimer::singleShot(0, this, [this] { BeginFirstActivation(); });
  }
  return QWidget::event(event);
}

void MainWindow::BeginFirstActivation() {
  if (firstActivationStarted_) return;
  firstActivationStarted_ = true;
  worker_ = OnMainWindowFirstActivated(objects_.state, *ui_, services_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  ui_->EndProcess(0);
  // Only a test's end handler returns here; the window then stays as it is.
  event->ignore();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FollowWindowSize();
}

void MainWindow::FollowWindowSize() {
  const ControlLayout* window = FindMainWindowControl(kMainWindow);
  if (window == nullptr) return;
  const int dx = width() - window->width;
  const int dy = height() - window->height;
  for (const Anchor& anchor : kAnchors) {
    const ControlLayout* control = FindMainWindowControl(anchor.name);
    auto* widget = findChild<QWidget*>(ToQString(anchor.name));
    if (control == nullptr || widget == nullptr) continue;
    widget->setGeometry(control->left + (anchor.moveRight ? dx : 0), control->top + (anchor.moveDown ? dy : 0),
                        control->width + (anchor.growWidth ? dx : 0), control->height + (anchor.growHeight ? dy : 0));
  }
  KeepLabelsInsideFrames(*this);
}

}  // namespace qlm
