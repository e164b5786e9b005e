#pragma once
// The program's price and rate history: what the price query and the rate
// fetch hand over is kept in the data folder's "QLM.sqlite"
// (history_database.h), and what the history knows goes back into the
// window as marks: a price cell whose price changed since the previous
// observation gets a colour and a tooltip with the previous price, and each
// rate box a tooltip saying where its rate came from.
//
// The database is opened on first use, on a worker. When it cannot be opened
// or written for a lasting cause (a read-only folder, a damaged file, a file
// that is no database or another program's, a newer schema, a full disk)
// the history is off for the rest of the run: a message box titled "提示"
// says so once (kHistoryOffNotice and the reason) and, when given, the off
// log gets one line. A passing cause (a lock another program holds past the
// busy timeout) turns nothing off. Either way, what could not be written
// waits on disk beside the file (pending_writes.h) and the off log says
// where; the next write of this program or of any other adds it first.
// Only when even that file cannot be written is it kept in memory, written
// at the next chance (the next run or save, or when the history is closed).
// The query and the fetch go on as they would without a history.
//
// Threads: RecordRun, RatesSaved and ShowRateProvenance run on workers and
// are serialised here; OnRateBoxEdited runs on the user-interface thread and
// never touches the database. No lock is held across a toolkit call, so a
// worker waiting for the window never blocks the window waiting for it.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/history_database.h"
#include "history/history_types.h"
#include "history/pending_writes.h"
#include "prices/price_run_recorder.h"
#include "rates/rate_fetch.h"
#include "support/region_table.h"
#include "window/toolkit.h"

namespace qlm {

// The message once the history has been turned off, before the reason, and its title.
inline constexpr std::string_view kHistoryOffNotice = "价格历史已停用: ";
inline constexpr std::string_view kHistoryOffTitle = "提示";
// The message when a run could not be written now and waits in the folder
// that follows, to be added by the next write.
inline constexpr std::string_view kHistoryWaitNotice = "价格历史暂时无法写入, 本次结果已保存, 下次写入时自动加入: ";
// A changed price cell's tooltip: kPreviousPricePrefix, the previous price
// text and its local date in brackets ("上次: 59.99 (2026-12-01)").
inline constexpr std::string_view kPreviousPricePrefix = "上次: ";
// The tooltip of a rate box once the user has typed into it.
inline constexpr std::string_view kTypedRateToolTip = "手动输入";
// Price cells that got cheaper or dearer since the previous observation.
inline constexpr Rgb kCheaperColour{0, 140, 0};
inline constexpr Rgb kDearerColour{200, 0, 0};
// The most offers whose latest prices are kept in memory for the marks
// (a query run brings at most 300).
inline constexpr std::size_t kLatestCacheLimit = 5000;
// How many of the latest rate saves are searched for a box's text.
inline constexpr int kRateSavesSearched = 50;
// The most prices (a rate save counts as 24) kept in memory while the file
// cannot be written: ten runs of 300 offers. Beyond it the oldest go.
inline constexpr std::size_t kMaxPendingObservations = 10 * 300 * kRegionCount;
// How long the close of the history waits for a lock to write what is
// still kept in memory: the window is closing, so not long.
inline constexpr std::chrono::milliseconds kHistoryCloseWait{2000};

// The mark of a price cell that changed from `previous` to `now`: cheaper
// (green, an arrow down) or dearer (red, an arrow up) by the CNY texts, by
// the price texts when either CNY text is no number (无汇率); no colour and
// no arrow when the numbers are equal ("59.9" and "59.90").
CellHint PriceChangeHint(int row, int column, const PriceObservation& previous, const PriceObservation& now);

// "123CHA" for the item "汇率接口:123CHA": the part after the colon.
std::string RateProviderName(std::string_view providerItem);
// A rate box's tooltip for a save: "IP138, 2026-12-12 10:31" (local time).
std::string RateSaveToolTip(const RateSave& save);

struct PriceHistoryOptions {
  std::chrono::milliseconds busyTimeout = kHistoryBusyTimeout;
  std::chrono::milliseconds closeWait = kHistoryCloseWait;
  // See HistoryOpenOptions::maxPageCount (tests).
  std::int64_t maxPageCount = 0;
  // The time of a run or a save; NowUtc when empty.
  std::function<std::int64_t()> clock;
  // Gets one line when the history is turned off, when it cannot be written
  // for now, and when what was kept in memory is given up (qlm writes it to
  // stderr, the window too).
  std::function<void(const std::string& line)> offLog;
  // Whether the window is told in a message box when the history is turned
  // off; qlm has its off log instead, and a box would count as a refusal there.
  bool noticeInWindow = true;
  // See HistoryOpenOptions::waitingForLock.
  std::function<void(std::chrono::milliseconds busyTimeout)> waitingForLock;
};

class PriceHistory final : public PriceRunRecorder, public RateSaveObserver {
 public:
  explicit PriceHistory(std::filesystem::path dataFolder, PriceHistoryOptions options = {});
  // Writes what is still kept in memory, waiting for a lock at most
  // options.closeWait; what still cannot be written is lost, and the off
  // log says so.
  ~PriceHistory() override;

  // Keeps every price the run filed (the last of each offer and region), in
  // one transaction, with the rate text and the CNY text it was shown with
  // (in memory for now when the file is locked); then marks the cells of the
  // rows the run wrote: a changed price as PriceChangeHint, every other
  // price it filed unmarked; a region it filed nothing for keeps its mark.
  RunKept RecordRun(const PriceRun& run, Toolkit& toolkit) override;
  // The same without a window (qlm): the prices kept, nothing marked or shown.
  RunKept RecordRun(const PriceRun& run) override;
  // Keeps the save and gives each rate box saved its tooltip; a box whose
  // text is "" (not fetched) keeps its own.
  void RatesSaved(std::string_view providerItem, const std::array<std::string, kRegionCount>& rates,
                  Toolkit& toolkit) override;
  // The same without a window (qlm): the save kept, nothing shown. The save
  // as kept (in the file, or waiting beside it: LastKept() tells); nothing
  // when it could not be kept.
  std::optional<RateSave> RecordRateSave(std::string_view providerItem,
                                         const std::array<std::string, kRegionCount>& rates);
  // After the rates have been loaded at start-up: each box gets the tooltip
  // of the latest save whose text for it is the box's text, none when no
  // save has it.
  void ShowRateProvenance(Toolkit& toolkit);
  // The edit events of a rate box (user-interface thread): a box whose text
  // is no longer the one its tooltip describes gets kTypedRateToolTip.
  // False for a control that is no rate box.
  bool OnRateBoxEdited(Toolkit& toolkit, std::string_view box);
  // Where each rate box's rate came from, region order: the text its tooltip
  // was last given here ("IP138, 2026-12-12 10:31", "手动输入"; "" for none).
  std::array<std::string, kRegionCount> RateProvenance() const;

  // The observations of `offerId`, oldest first, for the price chart on the
  // user-interface thread: read only when the database is already open and
  // no worker is using it (empty otherwise), so the window never waits for a
  // recording or a busy file.
  std::vector<PriceObservation> ObservationsIfIdle(std::string_view offerId);

  // Writes what is kept in memory now, waiting for a lock at most `wait`.
  // True when nothing is left in memory.
  bool Flush(std::chrono::milliseconds wait);
  // How many prices are kept in memory, waiting to be written (a rate save
  // counts as 24).
  std::size_t PendingCount() const;

  // Where the last run or rate save went, and the file it waits in when it waits.
  RunKept LastKept() const;
  std::filesystem::path LastPendingFile() const;

  // True once the history has been turned off for this run.
  bool IsOff() const;
  std::filesystem::path DatabaseFile() const { return dataFolder_ / std::string(kHistoryFileName); }

 private:
  // The open database, opening it on first use (waiting for a lock at most
  // `busyTimeout`); nullptr when off or when it cannot be opened now. With
  // mutex_ held; a failure is noted in pendingNotice_ or the off log.
  HistoryDatabase* Database() { return Database(options_.busyTimeout); }
  HistoryDatabase* Database(std::chrono::milliseconds busyTimeout);
  // Turns the history off after the database failed, closing it; with
  // mutex_ held. `message` is a copy: the database's own goes with it.
  void TurnOff(HistoryFailure failure, std::string message);
  // After db_ failed: turns the history off for a lasting cause; otherwise
  // notes it (once until the next write succeeds) and closes the database
  // unless it was only a lock. The database to go on reading with, if any.
  // With mutex_ held.
  HistoryDatabase* Failed();
  void NoteDeferred(const std::string& message);
  // Keeps `write` in a pending file beside the history, else in memory
  // (dropping the oldest beyond kMaxPendingObservations); notes where in
  // lastKept_. With mutex_ held.
  void Keep(PendingWrite write);
  // Moves what memory holds into pending files, as far as they can be
  // written; with mutex_ held.
  void SavePendingInMemory();
  // Adds what is kept in memory to the transaction of BeginRun; Written()
  // forgets it once committed. With mutex_ held.
  bool AddPending(HistoryDatabase& db);
  // After a commit: nothing waits in memory; the off log names the runs
  // that waited on disk and were added, and the files it left alone.
  void Written(HistoryDatabase& db);
  void TellMerged(HistoryDatabase& db);
  // Shows the notice noted by TurnOff, once, in a message box; without
  // mutex_ held (the box waits for the person).
  void ShowPendingNotice(Toolkit& toolkit);
  std::int64_t Now() const;

  const std::filesystem::path dataFolder_;
  const PriceHistoryOptions options_;

  mutable std::mutex mutex_;
  std::unique_ptr<HistoryDatabase> db_;
  bool off_ = false;
  std::deque<PendingWrite> pending_;  // what no pending file could take
  RunKept lastKept_ = RunKept::Written;
  std::filesystem::path lastPendingFile_;
  std::size_t pendingCount_ = 0;
  bool deferredNoted_ = false;
  std::string deferredReason_;  // why the last write had to wait
  std::string pendingNotice_;  // the label's text, until shown
  // What a changed cell's mark needs of the previous observation.
  struct PreviousPrice {
    std::int64_t timeUtc = 0;
    std::string priceText;
    std::string cnyText;
  };
  // The newest observation of each offer and region this object has kept,
  // by offer id and region index - 1, so that a run asks the file only for
  // offers no earlier run of the program had. Dropped whole when it holds
  // more than kLatestCacheLimit offers.
  std::unordered_map<std::string, std::array<std::optional<PreviousPrice>, kRegionCount>> latest_;

  // What one RecordRun works in, kept for the next: a run's 7,200 prices
  // would otherwise fault in fresh pages each time. Guarded by runMutex_,
  // which only RecordRun takes (and which the user-interface thread never
  // waits for, so holding it across the toolkit's calls is safe).
  struct RunBuffers {
    std::vector<std::ptrdiff_t> positions;  // per offer and region: the observation, -1 for none
    std::vector<PriceObservation> observations;
    std::vector<std::optional<PreviousPrice>> previous;
    std::vector<CellHint> hints;
  };
  std::mutex runMutex_;
  RunBuffers runBuffers_;

  // RecordRun, with the window to mark and tell, or none.
  RunKept Record(const PriceRun& run, Toolkit* toolkit);
  // Gives rate box k the tooltip `provenance` and keeps it as its provenance.
  void ShowProvenance(Toolkit& toolkit, std::size_t k, const std::string& provenance);

  // The text each rate box had when the program last set it (loaded or
  // fetched); what its tooltip describes; and that tooltip.
  mutable std::mutex rateMutex_;
  std::array<std::string, kRegionCount> rateSources_;
  std::array<std::string, kRegionCount> provenance_;
};

}  // namespace qlm
