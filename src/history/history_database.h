#pragma once
// The price and rate history in "QLM.sqlite" of the data folder, over the
// system's SQLite library. The file is kept in WAL mode, so a reader never
// waits for the one writer. Its schema carries its version in
// PRAGMA user_version; opening brings an older file up to kSchemaVersion
// through the upgrade steps in order, in one transaction, and refuses a file
// of a newer version (it is neither read nor written: a newer program made it).
// Our files carry kHistoryApplicationId in PRAGMA application_id; a database
// of another program (another application id, or tables that are not ours)
// is refused and left exactly as it is.
//
// Every value goes into SQL as a bound parameter; no text is ever pasted
// into a statement. Nothing is deleted except by DeleteObservationsBefore.
//
// A failure does not throw: the operation answers false or nothing, and
// Failure() tells what went wrong (the kind, for the user's notice, and
// SQLite's own message, for standard error).
//
// Threads: one object is one connection; use it from one thread at a time
// (with checkpointInBackground it also runs a thread of its own, with a
// connection of its own, that copies the log into the file). Several
// objects (also in several processes) may open the same file.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_types.h"
#include "support/region_table.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qlm {

struct PendingWrite;

inline constexpr std::string_view kHistoryFileName = "QLM.sqlite";
// Version 1: the tables; version 2: the index the lookups of one offer need;
// version 3: one row per offer and time with that run's prices as JSON;
// version 4: plain tables (run, observation, rate, region) that SQL of
// one's own and older SQLite readers can use as they are; version 5: the
// watch list (watch). docs/history.md describes them.
inline constexpr int kHistorySchemaVersion = 5;
// The kind of a row of the table run.
inline constexpr std::string_view kPriceRunKind = "price";
inline constexpr std::string_view kRateRunKind = "rate";
// How long a statement waits for another connection's write lock before it
// gives up: longer than another program's pruning transaction or a
// compaction of a large file takes, yet bounded, so that a file locked for
// good never stalls a worker for long (the caller keeps what it could not
// write and tries again later).
inline constexpr std::chrono::milliseconds kHistoryBusyTimeout{10'000};
// PRAGMA application_id of our files: "QLMH" in ASCII, so that file(1)
// and other tools tell them from other SQLite databases.
inline constexpr std::int32_t kHistoryApplicationId = 0x514C4D48;

// One save of the 24 rates.
struct RateSave {
  std::int64_t timeUtc = 0;
  std::string provider;  // "123CHA", "IP138"
  std::array<std::string, kRegionCount> rates;  // the box texts, region order
  friend bool operator==(const RateSave&, const RateSave&) = default;
};

// An observation with the run that holds it.
struct RunObservation {
  std::int64_t runId = 0;
  PriceObservation observation;
  friend bool operator==(const RunObservation&, const RunObservation&) = default;
};

// Why the database is of no use.
enum class HistoryFailure {
  None,
  CannotOpen,   // no file and none can be made, or no permission
  ReadOnly,     // the file or its folder cannot be written
  Corrupt,      // not a database, or a damaged one
  Busy,         // another connection held a lock longer than the busy timeout
  NewerSchema,  // made by a newer program
  NotOurs,      // a database of another program
  DiskFull,     // no room left on the disk (SQLITE_FULL)
  Other,
};

// Whether a failure stays until someone changes the file or the disk (a
// read-only file, a file that is not ours, a full disk), rather than going
// away by itself (a lock another program holds, a passing error).
bool IsLastingHistoryFailure(HistoryFailure failure);

struct HistoryOpenOptions {
  std::chrono::milliseconds busyTimeout = kHistoryBusyTimeout;
  // False: a missing file is a failure (CannotOpen) rather than made.
  bool create = true;
  // For readers: the file is opened read-only (a read-only file or folder
  // reads as well as any: in a read-only folder, with no log beside it, it
  // is read as immutable), left as it is: not marked, not switched to WAL.
  // A file of an older version is upgraded first, which is a write.
  bool readOnly = false;
  // Not 0: the most pages the file may grow to on this connection (PRAGMA
  // max_page_count), as if the disk were that full. For tests.
  std::int64_t maxPageCount = 0;
  // Not empty: the SQLite VFS to open the file with (a test's own, one that
  // runs out of room). Empty: the system's.
  std::string vfs;
  // The version to upgrade to. Only tests set less, to make a file as an
  // earlier program left it.
  int upgradeTo = kHistorySchemaVersion;
  // How many pages the log grows to before it is copied into the file.
  int checkpointPages = 8192;  // 32 MiB
  // Copy it on a thread of its own rather than in the commit that fills it
  // (for a program that keeps its connection open).
  bool checkpointInBackground = false;
  // Told once per wait, on the waiting thread, when a statement has waited
  // kLockWaitNotice for another connection's lock (a terminal says why it
  // stands still); with the most it will wait.
  std::function<void(std::chrono::milliseconds busyTimeout)> waitingForLock;
};
inline constexpr std::chrono::milliseconds kLockWaitNotice{500};

class HistoryDatabase {
 public:
  // Opens or makes the file, switches it to WAL and upgrades its schema.
  explicit HistoryDatabase(const std::filesystem::path& file, HistoryOpenOptions options = {});
  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // True when the file is open at the current (or the asked) version.
  bool IsOpen() const { return db_ != nullptr; }
  // Whether a transaction (BeginRun's) is open.
  bool InTransaction() const;
  HistoryFailure Failure() const { return failure_; }
  // SQLite's message of the last failure ("database is locked").
  const std::string& FailureMessage() const { return failureMessage_; }

  // PRAGMA user_version of the open file; -1 when not open.
  int SchemaVersion();

  // How long statements wait for a lock from now on.
  void SetBusyTimeout(std::chrono::milliseconds timeout);

  // Takes the write lock for a run's reading and writing: what the run then
  // reads (its previous prices) is one snapshot, with one lock rather than
  // one per statement, and RecordPrices (or Commit) commits it. Closing the
  // database without committing rolls it back.
  bool BeginRun();
  // All in one transaction (the one BeginRun opened, if any): either every
  // observation is kept or none. Observations of one time make one run; a
  // new one begins where the time changes or where an offer's region comes
  // a second time.
  bool RecordPrices(std::span<const PriceObservation> observations);
  // A run of kind "rate" with a row per region (empty texts included), in one
  // transaction.
  bool RecordRateSave(const RateSave& save);
  // Within the transaction of BeginRun: the observations as runs of their
  // own (as RecordPrices makes them), a rate save; Commit keeps them all.
  // After a failure the transaction is rolled back: nothing of it is kept.
  bool AddPrices(std::span<const PriceObservation> observations);
  bool AddRateSave(const RateSave& save);
  // Within the transaction of BeginRun: the runs waiting in the pending
  // folder beside the file (pending_writes.h), oldest first, each unless the
  // file holds it already; Commit then removes their files. False on
  // failure (rolled back, the files left). Writers call it first, so that
  // waiting runs keep their order before their own.
  bool AddPendingWrites();
  // What AddPendingWrites met and left alone (a file it could not read),
  // one line each, since it was last asked.
  std::vector<std::string> TakePendingProblems();
  // How many pending runs the last commit added to the file.
  std::size_t MergedPendingCount() const { return mergedPendingCount_; }
  bool Commit();

  // The observations of `offerId` (of one country when given), oldest first;
  // those of one time by run, then in region order. Observations whose run
  // is gone have no time and are left out.
  std::optional<std::vector<PriceObservation>> Observations(std::string_view offerId,
                                                            std::optional<std::string_view> countryCode = {});
  // The newest observation of the offer in the country, the one of the run
  // kept last (not the latest by its time: a clock set back does not reorder
  // what was kept); nullopt when there is none (or on failure: then
  // Failure() is set).
  std::optional<PriceObservation> LatestObservation(std::string_view offerId, std::string_view countryCode);
  // The newest observation (as above) of the offer in each of the
  // countries, in their order (nullopt where it has none); nullopt on failure.
  std::optional<std::vector<std::optional<PriceObservation>>> LatestObservations(
      std::string_view offerId, std::span<const std::string_view> countryCodes);
  // The last `limit` rate saves that hold a rate, newest first (by time, then
  // as kept). A region without a row has an empty text; the provider is the
  // source of the save's first region.
  std::optional<std::vector<RateSave>> LatestRateSaves(int limit);

  // The observations of `offerId` with their runs, run by run in the order
  // kept (within a run by country code); those whose run is gone are left
  // out. nullopt on failure.
  std::optional<std::vector<RunObservation>> ObservationsByRun(std::string_view offerId);

  // The id of the run kept last (0 for none); runs kept after it have
  // higher ids. nullopt on failure.
  std::optional<std::int64_t> LastRunId();
  // For each offer, in order: the distinct pairs of country code and CNY
  // text among its observations whose run is kept, of the runs up to
  // `lastRun` (any order). All a lowest price ever seen needs, without a row
  // per query; one read transaction. nullopt on failure.
  struct CountryCnyText {
    std::string countryCode;
    std::string cnyText;
  };
  std::optional<std::vector<std::vector<CountryCnyText>>> DistinctCnyTexts(std::span<const std::string> offerIds,
                                                                               std::int64_t lastRun);
  // For each offer, in order: the country codes and CNY texts of its last
  // kept run up to `lastRun` (none when it has none): what its previous
  // query showed. One read transaction; nullopt on failure.
  std::optional<std::vector<std::vector<CountryCnyText>>> LastRunCnyTexts(std::span<const std::string> offerIds,
                                                                              std::int64_t lastRun);

  struct PruneResult {
    std::int64_t deleted = 0;  // observations deleted (and committed)
    bool complete = false;     // every older observation is gone, with its run
  };
  // Deletes the observations older than `timeUtc` with their runs (rate
  // saves stay), in short transactions of a few thousand rows, so that
  // another program's write never waits long. On a failure Failure() says
  // why; what was deleted before it stays deleted and is counted.
  PruneResult DeleteObservationsBefore(std::int64_t timeUtc);
  // Gives the pages that deleted rows left free back to the disk (VACUUM:
  // it needs room for a copy of the file, and holds the file as long as it
  // takes). False on failure (Failure() says why).
  bool Compact();

  // The watch list (table watch). Writes are one transaction each.
  // Adds the entries; one already on the list is left exactly as it is.
  // Per entry: true when added, false when it was there; nullopt on failure.
  std::optional<std::vector<bool>> AddWatches(std::span<const WatchEntry> entries);
  // Per offer id: true when removed, false when it was not on the list.
  std::optional<std::vector<bool>> RemoveWatches(std::span<const std::string> offerIds);
  // Every entry in the order added.
  std::optional<std::vector<WatchEntry>> WatchEntries();
  // Sets (or with none clears) an entry's target: true when set, false when
  // the offer is not on the list.
  std::optional<bool> SetWatchTarget(std::string_view offerId, std::optional<double> targetCny);
  // Keeps when each game was checked and what was announced; offers no
  // longer on the list are skipped.
  bool RecordWatchChecks(std::span<const WatchCheckRecord> checks);

 private:
  class Statement;
  class Checkpointer;
  // The log hook of a connection that checkpoints in the background.
  static int OnLogWritten(void* self, sqlite3* db, const char* schema, int pages);
  // The constructor's work: false (with Failure() set, or None where a
  // read-only open finds a file to upgrade first) when not open.
  // `immutable`: read-only through SQLite's immutable flag (no locks, no
  // shared memory), for a file no writer holds.
  bool Open(const std::filesystem::path& file, const HistoryOpenOptions& options, bool immutable);
  bool Fail(int code);
  void Close();
  void RefuseNewer(int version);
  void RefuseForeign(std::string why);
  // Whether the open file is ours (or empty, so ours to make); refuses it
  // otherwise. `version` is its user_version.
  bool CheckOwner(int version);
  bool Exec(const char* sql);
  // Ends the open transaction, if SQLite has not already, keeping the
  // failure that made it necessary as the one reported.
  void RollBack();
  // Runs a statement that answers no rows, noting a failure; it is reset
  // (its bindings cleared) either way.
  bool Write(Statement& statement);
  bool Upgrade(int upgradeTo);
  // The statement in `slot`, prepared on first use, reset for new bindings.
  Statement& Prepared(std::unique_ptr<Statement>& slot, const char* sql);

  // Within a transaction the caller holds:
  // a new row of run; nullopt on failure.
  std::optional<std::int64_t> NewRun(std::int64_t timeUtc, std::string_view kind);
  bool InsertObservations(std::span<const PriceObservation> observations);
  bool InsertRateSave(const RateSave& save);
  // Whether the file holds the run of a pending write already.
  std::optional<bool> HoldsPendingWrite(const PendingWrite& write);
  // At opening: adds the waiting runs when no other writer holds the lock
  // (a writer that finds it held adds them with its own write).
  void MergePendingWrites();
  // The copies of the upgrade steps that need more than SQL.
  bool CopyVersion2Observations();
  bool InsertVersion3Rows(std::span<const PriceObservation> observations);
  bool CopyVersion3Rows();
  bool FillRegions();

  // Waits for another connection's lock: polls every few milliseconds up to
  // busyTimeout_, so that short transactions of another program (pruning)
  // let a write in between them.
  static int WaitForLock(void* self, int attempt);

  sqlite3* db_ = nullptr;
  std::chrono::milliseconds busyTimeout_{0};
  std::chrono::steady_clock::time_point busySince_;
  bool waitTold_ = false;
  std::function<void(std::chrono::milliseconds)> waitingForLock_;
  std::unique_ptr<Checkpointer> checkpointer_;
  int checkpointPages_ = 0;
  std::unique_ptr<Statement> insertRun_;
  std::unique_ptr<Statement> insertObservation_;
  std::unique_ptr<Statement> offerNewestFirst_;
  std::unique_ptr<Statement> offerObservations_;
  std::unique_ptr<Statement> offerCountryObservations_;
  // A file of ours from before the mark: marked by its next write.
  bool unmarked_ = false;
  // The pending folder beside the file (empty when opened for reading), the
  // files the open transaction added, and what could not be read.
  std::filesystem::path pendingFolder_;
  std::vector<std::filesystem::path> pendingAdded_;
  std::vector<std::string> pendingProblems_;
  std::size_t mergedPendingCount_ = 0;
  HistoryFailure failure_ = HistoryFailure::None;
  std::string failureMessage_;
};

// The user's words for a failure, short Chinese ("数据库被其他程序占用").
std::string_view HistoryFailureText(HistoryFailure failure);

}  // namespace qlm
