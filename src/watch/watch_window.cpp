/*
 * Window side of the watch list: adding the selected games, and the dialog that shows the list and
 * reacts to target edits, removal and checks. All database work runs through the context's
 * runBeside: AddSelectedGamesToWatchList opens a connection just for itself, while the dialog goes
 * through WithDatabase and keeps a single connection in db_ until Run returns. A failure is logged
 * and shown once in a message box. After each change, Refresh reads the file again, so rows
 * reflect the file rather than games_ edited in place. Handle queues events that arrive while one
 * is being handled.
 */
#include "watch/watch_window.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "reports/selected_games.h"

namespace qlm {
namespace {

// An injected clock takes precedence over NowUtc.
std::int64_t Now(const WatchWindowContext& context) { return context.clock ? context.clock() : NowUtc(); }

// runBeside returns only after `work` has ended, so lambdas may capture locals by reference.
void RunBeside(const WatchWindowContext& context, const std::function<void()>& work) {
  if (context.runBeside) {
    context.runBeside(work);
  } else {
    work();
  }
}

std::filesystem::path DatabaseFile(const WatchWindowContext& context) {
  return context.dataFolder / std::string(kHistoryFileName);
}

// Why the database could not be used, for the person and for the log.
struct DatabaseFailure {
  HistoryFailure failure = HistoryFailure::Other;
  std::string message;
};

void Report(Toolkit& toolkit, const WatchWindowContext& context, const DatabaseFailure& failed) {
  // The log line gets the file path and the database's message. The message box gets only the
  // prefix and the failure's text.
  if (context.log) context.log(DatabaseFile(context).string() + ": " + failed.message);
  std::string text(kWatchUnavailablePrefix);
  text += HistoryFailureText(failed.failure);
  toolkit.ShowMessage(text, kWatchNoticeTitle);
}

// The names one per line, at most kWatchNamesListed, the rest counted.
std::string NameLines(const std::vector<std::string>& names) {
  std::string text;
  // Each name is preceded by a line break, so the list starts below the heading. Twelve names give
  // ten lines and then "... 另有 2 个".
  for (std::size_t i = 0; i < names.size() && i < kWatchNamesListed; ++i) text += "\r\n" + names[i];
  if (names.size() > kWatchNamesListed) {
    text += "\r\n... 另有 " + std::to_string(names.size() - kWatchNamesListed) + " 个";
  }
  return text;
}

}  // namespace

std::string WatchCheckProgressText(std::size_t batch, std::size_t batches) {
  return std::string(kWatchCheckingPrefix) + "第 " + std::to_string(batch) + "/" + std::to_string(batches) + " 批";
}

std::string WatchCheckDoneText(const WatchCheckResult& result) {
  // Every batch went unanswered, so the first problem is reported. A check with no batches falls
  // through to the summary.
  if (result.batches > 0 && result.answeredBatches == 0) {
    return "检查失败: " + (result.problems.empty() ? std::string("没有区域应答价格查询") : result.problems.front());
  }
  // Three facts told apart: a game at its target may not have got cheaper,
  // and a cheaper one need not be a new low.
  std::vector<std::string> targets, lows;
  for (const WatchAlert& alert : result.alerts) {
    const std::string& name = alert.name.empty() ? alert.offerId : alert.name;
    if (alert.kind == WatchAlertKind::Target) targets.push_back(name);
    // A single alert can land in both lists: target reached and new low.
    if (alert.newLow) lows.push_back(name);
  }
  std::string text = "检查完毕: " + std::to_string(result.checkedGames) + " 个游戏";
  if (result.drops.empty() && targets.empty() && lows.empty()) {
    text += ", 没有降价、达到目标价或历史新低的游戏";
  } else {
    using Fact = std::pair<std::string_view, const std::vector<std::string>*>;
    for (const auto& [label, names] : {Fact{"降价", &result.drops}, Fact{"达到目标价", &targets}, Fact{"历史新低", &lows}}) {
      if (names->empty()) continue;
      text += "; " + std::string(label) + " " + std::to_string(names->size()) + " 个: ";
      // Each fact lists at most kWatchNamesListed names and adds " 等" when there are more.
      for (std::size_t i = 0; i < names->size() && i < kWatchNamesListed; ++i) text += (i > 0 ? ", " : "") + (*names)[i];
      if (names->size() > kWatchNamesListed) text += " 等";
    }
  }
  // On a partial answer, the games of the unanswered batches are counted as unchecked.
  if (result.answeredBatches < result.batches) {
    text += "; " + std::to_string(result.batches - result.answeredBatches) + "/" + std::to_string(result.batches) +
            " 批无应答, 其中的游戏未检查";
  }
  return text;
}

void AddSelectedGamesToWatchList(Toolkit& toolkit, const WatchWindowContext& context) {
  const std::vector<SelectedGame> games = SelectedGames(toolkit);
  if (games.empty()) {
    toolkit.ShowMessage(kNothingSelectedText, kSelectionNoticeTitle);
    return;
  }
  const std::int64_t now = Now(context);
  std::vector<WatchEntry> entries;
  entries.reserve(games.size());
  // Each entry gets no target and is stamped with this command's time.
  for (const SelectedGame& game : games) entries.push_back({game.offerId, game.Name(), std::nullopt, now});

  std::optional<std::vector<bool>> added;
  DatabaseFailure failed;
  RunBeside(context, [&] {
    HistoryDatabase db(DatabaseFile(context), context.databaseOptions);
    // The connection lives only for this lambda. AddWatches gives one flag per entry, true when
    // the entry was newly added.
    if (db.IsOpen()) added = db.AddWatches(entries);
    // The failure is read inside the lambda, because `db` is destroyed when the lambda ends.
    if (!added) failed = {db.Failure(), db.FailureMessage()};
  });
  if (!added) {
    Report(toolkit, context, failed);
    return;
  }

  std::vector<std::string> addedNames, presentNames;
  for (std::size_t i = 0; i < entries.size(); ++i) ((*added)[i] ? addedNames : presentNames).push_back(entries[i].name);
  std::string text;
  if (!addedNames.empty()) {
    text = "已加入关注列表 (" + std::to_string(addedNames.size()) + " 个):" + NameLines(addedNames);
    if (!presentNames.empty()) {
      text += "\r\n\r\n已在关注列表中, 未作更改 (" + std::to_string(presentNames.size()) + " 个):" +
              NameLines(presentNames);
    }
    text += "\r\n\r\n目标价可在 \"关注列表...\" 中设置。";
  } else {
    text = "选中的游戏都已在关注列表中, 未作更改 (" + std::to_string(presentNames.size()) + " 个):" +
           NameLines(presentNames);
  }
  toolkit.ShowMessage(text, kWatchNoticeTitle);
}

WatchListDialog::WatchListDialog(Toolkit& toolkit, WatchWindowContext context)
    : toolkit_(toolkit), context_(std::move(context)) {}

WatchListDialog::~WatchListDialog() = default;

void WatchListDialog::Run() {
  // If the list cannot be read, the dialog is never shown; WithDatabase has already reported why.
  if (!WithDatabase([this](HistoryDatabase& db) {
        std::optional<std::vector<WatchedGame>> games = ReadWatchedGames(db);
        if (games) games_ = std::move(*games);
        return games.has_value();
      })) {
    return;
  }
  view_ = BuildWatchListView(games_);
  // The first show returns only when the dialog is closed. The connection is then released.
  ShowView(/*first=*/true);
  db_.reset();
}

void WatchListDialog::ShowView(bool first) {
  // Check is enabled only when a check query exists and no check is running; removing is disabled
  // during a check.
  view_.checkEnabled = context_.checkQuery != nullptr && !checking_;
  view_.removeEnabled = !checking_;
  if (first) {
    // open_ is true only while the dialog is up. Handle consumes, but ignores, dialog events
    // outside that span.
    open_ = true;
    toolkit_.ShowWatchList(view_);
    open_ = false;
  } else {
    toolkit_.UpdateWatchList(view_);
  }
}

bool WatchListDialog::Handle(const UiEvent& event) {
  if (event.kind != EventKind::WatchTargetEdited && event.kind != EventKind::WatchRemoveClicked &&
      event.kind != EventKind::WatchCheckClicked) {
    return false;
  }
  if (!open_) return true;
  pending_.push_back(event);
  // The window handles events while the database works, so one may come
  // while another is handled: it waits its turn, and each edit is kept in
  // the order it was made.
  if (handling_) return true;
  // Act lets the window handle events while the database works, so Handle can be re-entered. Those
  // inner calls only queue their event, and this loop drains them in order.
  handling_ = true;
  while (!pending_.empty()) {
    // The event is taken off the queue before Act, which may push more.
    const UiEvent next = std::move(pending_.front());
    pending_.pop_front();
    Act(next);
  }
  handling_ = false;
  return true;
}

void WatchListDialog::Act(const UiEvent& event) {
  switch (event.kind) {
    case EventKind::WatchTargetEdited:
      EditTarget(event.row, event.text);
      break;
    case EventKind::WatchRemoveClicked:
      Remove(event.rows);
      break;
    case EventKind::WatchCheckClicked:
      Check();
      break;
    default:
      break;
  }
}

void WatchListDialog::Check() {
  // A click while a check is running does nothing.
  if (!context_.checkQuery || checking_) return;
  if (games_.empty()) {
    view_.status = "关注列表是空的: 在游戏列表的菜单中 \"加入关注列表\"";
    ShowView(false);
    return;
  }
  const WatchBatchQuery query = context_.checkQuery();
  checking_ = true;
  view_.status = std::string(kWatchCheckingPrefix) + "读取价格历史";
  ShowView(false);
  // Only this thread changes view_, and it waits in WithDatabase meanwhile:
  // the worker may copy it for the progress line.
  const WatchListView shown = view_;
  WatchCheckResult result;
  const bool done = WithDatabase([&](HistoryDatabase& db) {
    // The list as the file holds it now: a game removed by qlm meanwhile is not asked.
    const std::optional<std::vector<WatchEntry>> entries = db.WatchEntries();
    if (!entries) return false;
    // Each progress call copies the view as it was at the start and changes only its status line.
    result = CheckWatchList(db, *entries, query, Now(context_), [&](std::size_t batch, std::size_t batches) {
      WatchListView progress = shown;
      progress.status = WatchCheckProgressText(batch, batches);
      toolkit_.UpdateWatchList(progress);
    });
    // A database failure during the check makes WithDatabase report it and return false.
    return result.failure == HistoryFailure::None;
  });
  // Cleared before any show, so the buttons come back on.
  checking_ = false;
  if (!done) {
    // The box has said why; reading the file again would only say it twice.
    view_.status = result.answeredBatches > 0 ? WatchCheckDoneText(result) + " (价格历史出错, 检查中断)"
                                              : std::string("检查中断: 价格历史不可用");
    ShowView(false);
    return;
  }
  // The list is read again so that new check times, prices and marks appear.
  Refresh(WatchCheckDoneText(result));
}

void WatchListDialog::EditTarget(int row, const std::string& text) {
  if (row < 0 || static_cast<std::size_t>(row) >= games_.size()) return;
  const TargetText target = ReadTargetText(text);
  if (!target.valid) {
    toolkit_.ShowMessage(kWatchBadTargetText, kWatchNoticeTitle);
    ShowView(false);  // the row shows its target again
    return;
  }
  // Offer id and name are taken from the rows as shown, before Refresh replaces games_ and view_.
  const std::string offerId = games_[static_cast<std::size_t>(row)].entry.offerId;
  const std::string name = view_.rows[static_cast<std::size_t>(row)].name;
  bool kept = false;
  if (!WithDatabase([&](HistoryDatabase& db) {
        const std::optional<bool> set = db.SetWatchTarget(offerId, target.targetCny);
        // False means the game is no longer on the list, and the message below says so.
        if (set) kept = *set;
        return set.has_value();
      })) {
    // Showing the view again puts back the target the row had.
    ShowView(false);
    return;
  }
  if (!kept) {
    Refresh(name + " 已不在关注列表中");
  } else if (target.targetCny) {
    Refresh("已保存 " + name + " 的目标价: " + FormatCny(*target.targetCny) + " 元");
  } else {
    Refresh("已清除 " + name + " 的目标价: 价格创历史新低时提醒");
  }
}

void WatchListDialog::Remove(const std::vector<int>& rows) {
  std::vector<std::string> offerIds, names;
  for (const int row : rows) {
    // Rows out of range are skipped; if none remain, nothing is removed.
    if (row < 0 || static_cast<std::size_t>(row) >= games_.size()) continue;
    offerIds.push_back(games_[static_cast<std::size_t>(row)].entry.offerId);
    names.push_back(view_.rows[static_cast<std::size_t>(row)].name);
  }
  if (offerIds.empty()) {
    view_.status = std::string(kWatchNothingToRemoveText);
    ShowView(false);
    return;
  }
  // Only success matters here; the returned value is not used.
  if (!WithDatabase([&](HistoryDatabase& db) { return db.RemoveWatches(offerIds).has_value(); })) {
    ShowView(false);
    return;
  }
  std::string status = "已移除 " + std::to_string(names.size()) + " 个游戏: ";
  for (std::size_t i = 0; i < names.size() && i < kWatchNamesListed; ++i) status += (i > 0 ? ", " : "") + names[i];
  if (names.size() > kWatchNamesListed) status += " 等";
  Refresh(std::move(status));
}

void WatchListDialog::Refresh(std::string status) {
  if (!WithDatabase([this](HistoryDatabase& db) {
        std::optional<std::vector<WatchedGame>> games = ReadWatchedGames(db);
        if (games) games_ = std::move(*games);
        return games.has_value();
      })) {
    return;
  }
  view_ = BuildWatchListView(games_, std::move(status));
  ShowView(false);
}

bool WatchListDialog::WithDatabase(const std::function<bool(HistoryDatabase& db)>& work) {
  bool done = false;
  DatabaseFailure failed;
  RunBeside(context_, [&] {
    // The connection is made lazily and kept across commands.
    if (!db_) db_ = std::make_unique<HistoryDatabase>(DatabaseFile(context_), context_.databaseOptions);
    done = db_->IsOpen() && work(*db_);
    if (!done) failed = {db_->Failure(), db_->FailureMessage()};
  });
  if (done) return true;
  // A file that could not be opened is tried afresh next time.
  if (!db_->IsOpen()) db_.reset();
  Report(toolkit_, context_, failed);
  return false;
}

}  // namespace qlm
