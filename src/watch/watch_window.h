#pragma once
// The watch list in the window: the list menu's "加入关注列表" and the
// dialog "关注列表..." with its events. Qt-free: everything goes through the
// toolkit; the database is the data folder's QLM.sqlite, opened for each
// command (the dialog keeps its connection while it is open).
//
// Threads: the user-interface thread. The database work runs through
// WatchWindowContext::runBeside, which the program points at a helper
// thread while the window goes on handling events, so a file locked by a
// check of the timer never freezes the window.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_database.h"
#include "watch/watch_list.h"
#include "window/toolkit.h"

namespace qlm {

inline constexpr std::string_view kWatchNoticeTitle = "提示";
// Before the reason the history file cannot be used.
inline constexpr std::string_view kWatchUnavailablePrefix = "关注列表不可用: ";
// A target that is no amount; the row keeps the target it had.
inline constexpr std::string_view kWatchBadTargetText = "目标价须为大于 0 的金额 (元), 或留空表示在价格创历史新低时提醒";
inline constexpr std::string_view kWatchNothingToRemoveText = "请先选中要移除的游戏";
// The most names one message lists; the rest are counted.
inline constexpr std::size_t kWatchNamesListed = 10;

struct WatchWindowContext {
  std::filesystem::path dataFolder;
  // The time of an entry's adding; NowUtc when empty.
  std::function<std::int64_t()> clock;
  // Gets one line when the database fails (the program writes it to stderr).
  std::function<void(const std::string& line)> log;
  // Runs `work` and returns when it has ended; empty: on the calling thread.
  std::function<void(const std::function<void()>& work)> runBeside;
  HistoryOpenOptions databaseOptions;
};

// "加入关注列表": adds the selected games (their offer id and the name the
// list shows) without a target, and says in a message box what was added
// and which were on the list already (those are left as they are).
void AddSelectedGamesToWatchList(Toolkit& toolkit, const WatchWindowContext& context);

// "关注列表...": the dialog while it is open. Run shows it and returns once
// it is closed; the dialog's events that arrive meanwhile go to Handle.
class WatchListDialog {
 public:
  WatchListDialog(Toolkit& toolkit, WatchWindowContext context);
  ~WatchListDialog();
  WatchListDialog(const WatchListDialog&) = delete;
  WatchListDialog& operator=(const WatchListDialog&) = delete;

  // Reads the list and shows it; a database that cannot be used is said in
  // a message box instead.
  void Run();
  // True when `event` is the dialog's: a target edited (kept when it is an
  // amount or empty, refused with a message otherwise), "移除" (the selected
  // rows' games leave the list) or "立即检查". The dialog is then shown
  // anew. Events that come while one is handled (the window handles events
  // while the database works) are handled after it, in order.
  bool Handle(const UiEvent& event);

 private:
  void Act(const UiEvent& event);
  void EditTarget(int row, const std::string& text);
  void Remove(const std::vector<int>& rows);
  // Reads the list again and shows it with `status` under the table.
  void Refresh(std::string status);
  // Runs `work` with the database through the context's runBeside; false
  // (and the reason said once) when the database failed.
  bool WithDatabase(const std::function<bool(HistoryDatabase& db)>& work);
  void ShowView(bool first);

  Toolkit& toolkit_;
  const WatchWindowContext context_;
  std::unique_ptr<HistoryDatabase> db_;
  std::vector<WatchedGame> games_;  // what the dialog shows, row by row
  WatchListView view_;
  std::deque<UiEvent> pending_;
  bool handling_ = false;
  bool open_ = false;
};

}  // namespace qlm
