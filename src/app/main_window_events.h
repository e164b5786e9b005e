#pragma once
// Which handler answers which event of the main window. The window's
// toolkit hands every event here (Toolkit::SetEventHandler); each handler
// lives in its domain folder, and this table is the one place that ties a
// control and an event to it.
//
// Threads: Handle runs on the user-interface thread, as the toolkit raises
// events there. Handlers that start a worker (the price query, the rate
// fetch) return at once; the workers are kept here so that a test, or a
// window that is being destroyed, can wait for them.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "support/worker_thread.h"
#include "window/run_cancel.h"
#include "window/toolkit.h"

namespace qlm {

struct ProcessObjects;
class WatchListDialog;
struct WatchWindowContext;

// The button that ends the program.
inline constexpr std::string_view kExitButton = "按钮1";

class MainWindowEvents {
 public:
  // `objects` and `toolkit` must outlive this object.
  MainWindowEvents(ProcessObjects& objects, Toolkit& toolkit);
  MainWindowEvents(const MainWindowEvents&) = delete;
  MainWindowEvents& operator=(const MainWindowEvents&) = delete;
  // Joins the workers; they must have ended (WorkersRunning() false), else
  // it waits for them.
  ~MainWindowEvents();

  void Handle(const UiEvent& event);

  // True while a worker started by a handler still runs.
  bool WorkersRunning() const;

 private:
  // The list's context menu and the command chosen in it.
  void OnListMenu();
  // "查询选中游戏的价格": the checks, then the price query on a worker.
  void StartPriceQueryRun();
  // "关注列表...": the dialog, modal; its events go to it while it is open.
  void OpenWatchList();
  WatchWindowContext WatchContext();
  // Keeps a worker a handler started (a refused start gives none).
  void Keep(WorkerThread worker);

  ProcessObjects& objects_;
  Toolkit& toolkit_;
  // Esc and the cancel control stop the price query and the rate fetch.
  RunCancel cancel_;
  // While the watch-list dialog is being read or shown (user-interface thread only).
  std::unique_ptr<WatchListDialog> watchDialog_;
  mutable std::mutex workersMutex_;
  std::vector<WorkerThread> workers_;
};

}  // namespace qlm
