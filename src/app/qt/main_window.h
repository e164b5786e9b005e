#pragma once
// The main window: every control of MainWindowLayout() (window_layout.h) at
// its place, the Qt toolkit over them, and the window's own three events:
// created (the start-up before the window is shown), first activated (the
// loading), and about to be destroyed (the end of the process).
//
// Size: the layout's 1309x727 is the window's first size and its smallest
// width; the list grows with the window, the panels below it keep to the
// bottom edge, the price ranking widens and the language panel, the search
// box and the probe button keep to the right edge.
//
// Ending: "退出" and closing the window end the process at once with exit
// code 0 through the toolkit's EndProcess, whatever worker runs. The only
// file the program writes, "QLM.ini", is always replaced whole by a rename
// (WriteFileAtomically), so an end at any moment leaves either the old or the
// new file, never half of one; nothing needs to be waited for.
#include "app/main_window_events.h"
#include "app/qt/qt_toolkit.h"
#include "app/qt/region_chooser.h"
#include "app/startup.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace qlm {

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and its toolkit; nothing runs yet. `objects` must
  // outlive the window.
  explicit MainWindow(ProcessObjects& objects, StartupServices services = {});
  // Lets a running catalogue worker finish first (handling its calls), so it
  // never outlives the window it writes to. The program itself never gets
  // here: it ends through EndProcess.
  ~MainWindow() override;

  QtToolkit& Ui() { return *ui_; }

  // Loads the window as the program does: the "created" handler (region
  // chooser, notice, ...), then the window shown and brought to the front.
  // Its first activation then starts the loading by itself.
  void Start();

  // Hooks for tests.
  // Called with each region chooser right before it runs.
  void SetChooserHook(std::function<void(RegionChooser&)> hook);
  // The first activation's handler has begun / the catalogue worker has ended.
  bool FirstActivationStarted() const { return firstActivationStarted_; }
  bool CatalogueWorkerFinished() const { return worker_.Finished(); }
  // How the catalogue load went, once the worker has ended; else nullptr.
  const CatalogueLoadResult* CatalogueOutcome() const { return worker_.Outcome(); }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BeginFirstActivation();
  void FollowWindowSize();

  ProcessObjects& objects_;
  StartupServices services_;
  std::unique_ptr<QtToolkit> ui_;
  std::unique_ptr<MainWindowEvents> events_;
  std::function<void(RegionChooser&)> chooserHook_;
  bool started_ = false;
  bool firstActivationStarted_ = false;
  CatalogueWorkerThread worker_;
};

}  // namespace qlm
