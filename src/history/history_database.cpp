#include "history/history_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>
#include <utility>

#include "support/record_text.h"

namespace qlm {
namespace {

// The schema as each version adds to it; step i takes a file from version i
// to version i + 1. Never change a step that has shipped: add one.
struct UpgradeStep {
  const char* sql;
  // Whether the observations of the version-2 table are then copied into
  // the version-3 rows, before `sqlAfterCopy`; all in the one transaction.
  bool copyObservations = false;
  const char* sqlAfterCopy = "";
};

// Version 3 keeps one row per offer and time: the run's prices of the offer
// in `prices`, a JSON array of [country, currency, price, rate, cny] arrays
// of texts. An offer's rows form a chain, newest first: offer_latest holds
// its newest row and each row the one kept before it (`previous`). A run
// then writes its rows at the end of the table and touches a few pages of
// offer_latest, where an index by offer would have a page per offer to
// rewrite; reading an offer follows its chain, a lookup per row, whatever
// the table's size. The view price_observation gives the rows of the
// earlier versions back, one per price, for SQL of one's own.
const UpgradeStep kUpgradeSteps[] = {
    // 0 -> 1: the observations and the rate saves.
    {"CREATE TABLE price_observation ("
     " time INTEGER NOT NULL, offer_id TEXT NOT NULL, country TEXT NOT NULL, currency TEXT NOT NULL,"
     " price TEXT NOT NULL, rate TEXT NOT NULL, cny TEXT NOT NULL);"
     "CREATE TABLE rate_save ("
     " time INTEGER NOT NULL, provider TEXT NOT NULL,"
     " rate01 TEXT NOT NULL, rate02 TEXT NOT NULL, rate03 TEXT NOT NULL, rate04 TEXT NOT NULL,"
     " rate05 TEXT NOT NULL, rate06 TEXT NOT NULL, rate07 TEXT NOT NULL, rate08 TEXT NOT NULL,"
     " rate09 TEXT NOT NULL, rate10 TEXT NOT NULL, rate11 TEXT NOT NULL, rate12 TEXT NOT NULL,"
     " rate13 TEXT NOT NULL, rate14 TEXT NOT NULL, rate15 TEXT NOT NULL, rate16 TEXT NOT NULL,"
     " rate17 TEXT NOT NULL, rate18 TEXT NOT NULL, rate19 TEXT NOT NULL, rate20 TEXT NOT NULL,"
     " rate21 TEXT NOT NULL, rate22 TEXT NOT NULL, rate23 TEXT NOT NULL, rate24 TEXT NOT NULL);"},
    // 1 -> 2: the history of one offer (and its newest price in a region)
    // without a scan of the whole table. Time before country: a run's 24
    // prices of an offer then land side by side at the end of the offer's
    // range, so a run dirties a page or two per offer rather than one per
    // offer and region, however long the history grows.
    {"CREATE INDEX price_observation_offer ON price_observation (offer_id, time, country);"},
    // 2 -> 3: one row per offer and time (see above); every observation is
    // carried over, in the order it was kept.
    // The row ids are declared, so that VACUUM keeps them: the links name them.
    {"CREATE TABLE offer_prices ("
     " id INTEGER PRIMARY KEY, time INTEGER NOT NULL, offer_id TEXT NOT NULL, prices TEXT NOT NULL, previous INTEGER);"
     "CREATE TABLE offer_latest (offer_id TEXT PRIMARY KEY, latest INTEGER NOT NULL) WITHOUT ROWID;",
     true,
     "DROP TABLE price_observation;"
     "CREATE VIEW price_observation (time, offer_id, country, currency, price, rate, cny) AS"
     " SELECT o.time, o.offer_id, p.value->>0, p.value->>1, p.value->>2, p.value->>3, p.value->>4"
     " FROM offer_prices o, json_each(o.prices) p;"},
};
static_assert(std::size(kUpgradeSteps) == kHistorySchemaVersion);

constexpr const char* kSelectLatest = "SELECT latest FROM offer_latest WHERE offer_id = ?1";
// The new row links to the offer's newest so far (NULL for its first).
constexpr const char* kInsertOfferPrices =
    "INSERT INTO offer_prices (time, offer_id, prices, previous)"
    " VALUES (?1, ?2, ?3, (SELECT latest FROM offer_latest WHERE offer_id = ?2))";
constexpr const char* kSetLatest =
    "INSERT INTO offer_latest (offer_id, latest) VALUES (?1, ?2) ON CONFLICT (offer_id) DO UPDATE SET latest = excluded.latest";
constexpr const char* kSelectRow = "SELECT time, offer_id, prices, previous FROM offer_prices WHERE rowid = ?1";
constexpr const char* kInsertRateSave =
    "INSERT INTO rate_save VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    " ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)";
constexpr const char* kSelectRateSaves = "SELECT * FROM rate_save ORDER BY time DESC, rowid DESC LIMIT ?1";
constexpr const char* kCountBefore = "SELECT coalesce(sum(json_array_length(prices)), 0) FROM offer_prices WHERE time < ?1";
constexpr const char* kDeleteBefore = "DELETE FROM offer_prices WHERE time < ?1";
// After a deletion: the chains are linked again over the rows that are left.
constexpr const char* kSelectLinks = "SELECT rowid, offer_id, previous FROM offer_prices ORDER BY rowid";
constexpr const char* kSetPrevious = "UPDATE offer_prices SET previous = ?2 WHERE rowid = ?1";
// The version-2 rows in the order they were kept, for the upgrade to 3.
constexpr const char* kSelectVersion2Rows =
    "SELECT time, offer_id, country, currency, price, rate, cny FROM price_observation ORDER BY rowid";
// How many times checkpointPages the log may grow to before the writer
// copies it into the file itself rather than leave it to the checkpointer.
constexpr int kCheckpointBehindFactor = 4;
// How many observations the upgrade to 3 holds in memory at a time.
constexpr std::size_t kUpgradeBatch = 10000;

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

// A row of the version-2 table (time, offer_id, country, currency, price, rate, cny).
PriceObservation ReadObservation(sqlite3_stmt* statement) {
  PriceObservation row;
  row.timeUtc = sqlite3_column_int64(statement, 0);
  row.offerId = ColumnText(statement, 1);
  row.countryCode = ColumnText(statement, 2);
  row.currency = ColumnText(statement, 3);
  row.priceText = ColumnText(statement, 4);
  row.rateText = ColumnText(statement, 5);
  row.cnyText = ColumnText(statement, 6);
  return row;
}

// The observations of one row: its `prices` text, a JSON array of
// [country, currency, price, rate, cny] arrays, written into out[used...]
// (reusing the elements there, and their strings' memory) and counted in
// `used`. False when the text is not of that shape (a row changed by other
// hands).
bool DecodeOfferPrices(std::int64_t timeUtc, std::string_view offerId, std::string_view prices,
                       std::vector<PriceObservation>& out, std::size_t& used) {
  auto skipBlanks = [&](std::size_t i) {
    while (i < prices.size() && (prices[i] == ' ' || prices[i] == '\t' || prices[i] == '\n' || prices[i] == '\r')) ++i;
    return i;
  };
  std::size_t i = skipBlanks(0);
  if (i >= prices.size() || prices[i] != '[') return false;
  i = skipBlanks(i + 1);
  if (i < prices.size() && prices[i] == ']') return skipBlanks(i + 1) == prices.size();
  while (true) {
    if (i >= prices.size() || prices[i] != '[') return false;
    if (used == out.size()) out.emplace_back();
    PriceObservation& row = out[used++];
    row.timeUtc = timeUtc;
    row.offerId = offerId;
    std::string* fields[] = {&row.countryCode, &row.currency, &row.priceText, &row.rateText, &row.cnyText};
    for (std::size_t f = 0; f < std::size(fields); ++f) {
      i = skipBlanks(i + 1);  // past "[" or ","
      if (i >= prices.size() || prices[i] != '"' || !ReadJsonString(prices, i, *fields[f])) return false;
      i = skipBlanks(i);
      if (i >= prices.size() || prices[i] != (f + 1 < std::size(fields) ? ',' : ']')) return false;
    }
    i = skipBlanks(i + 1);
    if (i < prices.size() && prices[i] == ']') return skipBlanks(i + 1) == prices.size();
    if (i >= prices.size() || prices[i] != ',') return false;
    i = skipBlanks(i + 1);
  }
}

HistoryFailure FailureOf(int code) {
  switch (code & 0xFF) {  // the primary code; the extended ones add detail only
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return HistoryFailure::CannotOpen;
    case SQLITE_READONLY:
      return HistoryFailure::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return HistoryFailure::Corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return HistoryFailure::Busy;
    default:
      return HistoryFailure::Other;
  }
}

}  // namespace

// Copies the log into the file on a thread of its own, over a connection of
// its own, when asked. PASSIVE: it never waits for, nor blocks, a reader or
// the writer; what it could not copy is copied at the next request.
class HistoryDatabase::Checkpointer {
 public:
  explicit Checkpointer(std::filesystem::path file) : file_(std::move(file)), thread_([this] { Run(); }) {}
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  void Request() {
    {
      std::lock_guard lock(mutex_);
      requested_ = true;
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    sqlite3* db = nullptr;
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || requested_; });
      if (stop_) break;
      requested_ = false;
      lock.unlock();
      if (db == nullptr && sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);  // a failed open still gives a handle to free
        db = nullptr;
      }
      // A failure leaves the log as it is: the writer copies it itself once
      // it grows too long, and the last connection's close copies it all.
      if (db != nullptr) sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
    lock.unlock();
    if (db != nullptr) sqlite3_close_v2(db);
  }

  const std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the members above are ready
};

int HistoryDatabase::OnLogWritten(void* self, sqlite3* db, const char* schema, int pages) {
  auto& history = *static_cast<HistoryDatabase*>(self);
  if (pages >= history.checkpointPages_) history.checkpointer_->Request();
  // Should the checkpointer fall behind (or fail), the writer copies
  // itself, so the log stays bounded.
  if (pages >= kCheckpointBehindFactor * history.checkpointPages_) {
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

// A prepared statement, finalized with its scope; Bind* number from 1.
class HistoryDatabase::Statement {
 public:
  Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return code_ == SQLITE_OK || code_ == SQLITE_ROW || code_ == SQLITE_DONE; }
  int Code() const { return code_; }
  sqlite3_stmt* Raw() const { return statement_; }

  // `text` must stay as it is until the next Reset or the end of the statement.
  void Bind(int index, std::string_view text) {
    if (Ok()) code_ = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void Bind(int index, std::int64_t value) {
    if (Ok()) code_ = sqlite3_bind_int64(statement_, index, value);
  }
  void Bind(int index, std::optional<std::int64_t> value) {
    if (!value) {
      if (Ok()) code_ = sqlite3_bind_null(statement_, index);
    } else {
      Bind(index, *value);
    }
  }
  // True while a row is there; false at the end or on failure (see Ok()).
  bool Step() {
    if (!Ok()) return false;
    code_ = sqlite3_step(statement_);
    return code_ == SQLITE_ROW;
  }
  // Ready for the next row of bindings.
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (statement_ != nullptr) code_ = SQLITE_OK;  // a statement that never prepared stays failed
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int code_ = SQLITE_OK;
};

HistoryDatabase::HistoryDatabase(const std::filesystem::path& file, HistoryOpenOptions options) {
  const int flags = SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (code != SQLITE_OK) {
    Fail(code);
    Close();
    return;
  }
  sqlite3_busy_timeout(db_, static_cast<int>(options.busyTimeout.count()));
  sqlite3_extended_result_codes(db_, 1);
  // The first read: it finds a file that is no database, and one of a newer
  // program, which is left exactly as it is (not even switched to WAL).
  const int version = SchemaVersion();
  if (version < 0 || version > kHistorySchemaVersion) {
    if (version > kHistorySchemaVersion) RefuseNewer(version);
    Close();
    return;
  }
  // WAL: readers go on while one connection writes, and a commit is one
  // append to the log rather than a rewrite of pages.
  if (!Exec("PRAGMA journal_mode=WAL")) {
    Close();
    return;
  }
  // In WAL mode NORMAL syncs at checkpoints rather than at every commit: a
  // crash can lose the last run's prices but never damages the file, and a
  // query run no longer waits for the disk.
  // Keep the pages a run touches in memory (up to 16 MiB); read the file
  // through the page cache (a mapping faults in every page a new connection
  // touches). Copy the log into the file every checkpointPages pages rather
  // than every 1000: the pages that every run rewrites (the newest of each
  // offer) are then copied once for many runs.
  const std::string pragmas = "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384; PRAGMA wal_autocheckpoint=" +
                              std::to_string(options.checkpointPages);
  if (!Exec(pragmas.c_str())) {
    Close();
    return;
  }
  if (options.checkpointInBackground) {
    // Replaces the automatic checkpoint (itself a log hook): a commit only
    // wakes the checkpointer, which copies on its own thread.
    checkpointer_ = std::make_unique<Checkpointer>(file);
    checkpointPages_ = options.checkpointPages;
    sqlite3_wal_hook(db_, &HistoryDatabase::OnLogWritten, this);
  }
  // A file opened read-only by SQLite (a read-only file in a writable
  // folder) answers every write with an error; find out now, not mid-run.
  if (sqlite3_db_readonly(db_, "main") == 1) {
    failure_ = HistoryFailure::ReadOnly;
    failureMessage_ = "attempt to write a readonly database";
    Close();
    return;
  }
  if (!Upgrade(options.upgradeTo)) Close();
}

void HistoryDatabase::RefuseNewer(int version) {
  failure_ = HistoryFailure::NewerSchema;
  failureMessage_ = "schema version " + std::to_string(version) + " is newer than " + std::to_string(kHistorySchemaVersion);
}

void HistoryDatabase::Close() {
  // The checkpointer's connection closes first, so that ours is the last
  // and its close copies the whole log into the file.
  checkpointer_.reset();
  insert_.reset();
  latestRow_.reset();
  setLatest_.reset();
  rowById_.reset();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

HistoryDatabase::~HistoryDatabase() { Close(); }

bool HistoryDatabase::Fail(int code) {
  failure_ = FailureOf(code);
  failureMessage_ = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  if (failureMessage_.empty()) failureMessage_ = sqlite3_errstr(code);
  return false;
}

bool HistoryDatabase::Exec(const char* sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (code == SQLITE_OK) return true;
  failure_ = FailureOf(code);
  failureMessage_ = message ? message : sqlite3_errstr(code);
  sqlite3_free(message);
  return false;
}

bool HistoryDatabase::Upgrade(int upgradeTo) {
  // A false answer leaves the connection to the constructor, which closes it
  // (and so rolls back whatever the upgrade began).
  upgradeTo = std::clamp(upgradeTo, 0, kHistorySchemaVersion);
  // Most openings find the file current: a read, which in WAL mode waits
  // for no writer. Only an upgrade takes the write lock.
  const int found = SchemaVersion();
  if (found < 0) return false;
  if (found == upgradeTo) return true;
  // IMMEDIATE: two programs opening an old file at once must not both upgrade it.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  const int version = SchemaVersion();
  if (version < 0) {
    Exec("ROLLBACK");
    return false;
  }
  if (version > kHistorySchemaVersion) {  // made newer since the first look
    Exec("ROLLBACK");
    RefuseNewer(version);
    return false;
  }
  for (int step = version; step < upgradeTo; ++step) {
    const UpgradeStep& upgrade = kUpgradeSteps[step];
    if (!Exec(upgrade.sql)) return false;
    if (upgrade.copyObservations && !CopyVersion2Observations()) return false;
    if (!Exec(upgrade.sqlAfterCopy)) return false;
  }
  if (upgradeTo > version) {
    // PRAGMA takes no parameters; the value is our own integer.
    const std::string set = "PRAGMA user_version = " + std::to_string(upgradeTo);
    if (!Exec(set.c_str())) return false;
  }
  if (!Exec("COMMIT")) return false;
  return true;
}

int HistoryDatabase::SchemaVersion() {
  if (db_ == nullptr) return -1;
  Statement statement(db_, "PRAGMA user_version");
  if (!statement.Step()) {
    Fail(statement.Code());
    return -1;
  }
  return sqlite3_column_int(statement.Raw(), 0);
}

bool HistoryDatabase::Write(Statement& statement) {
  statement.Step();
  const bool done = statement.Code() == SQLITE_DONE;
  if (!done) Fail(statement.Code());
  statement.Reset();  // its bindings may name the caller's texts
  return done;
}

bool HistoryDatabase::BeginRun() {
  if (db_ == nullptr) return false;
  return sqlite3_get_autocommit(db_) == 0 || Exec("BEGIN IMMEDIATE");
}

bool HistoryDatabase::RecordPrices(std::span<const PriceObservation> observations) {
  if (!BeginRun()) return false;
  if (!InsertOfferRows(observations) || !Exec("COMMIT")) {
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

HistoryDatabase::Statement& HistoryDatabase::Prepared(std::unique_ptr<Statement>& slot, const char* sql) {
  if (!slot) slot = std::make_unique<Statement>(db_, sql);
  slot->Reset();
  return *slot;
}

std::optional<std::int64_t> HistoryDatabase::LatestRow(std::string_view offerId, bool& ok) {
  Statement& select = Prepared(latestRow_, kSelectLatest);
  select.Bind(1, offerId);
  std::optional<std::int64_t> latest;
  if (select.Step() && sqlite3_column_type(select.Raw(), 0) == SQLITE_INTEGER) latest = sqlite3_column_int64(select.Raw(), 0);
  ok = select.Ok();
  if (!ok) Fail(select.Code());
  select.Reset();  // ends the read, so the connection holds no snapshot
  return latest;
}

bool HistoryDatabase::InsertOfferRows(std::span<const PriceObservation> observations) {
  std::string prices;
  for (std::size_t first = 0; first < observations.size();) {
    // One row for each run of observations of one offer at one time.
    const PriceObservation& head = observations[first];
    std::size_t end = first;
    prices.assign(1, '[');
    for (; end < observations.size() && observations[end].timeUtc == head.timeUtc &&
           observations[end].offerId == head.offerId;
         ++end) {
      const PriceObservation& row = observations[end];
      prices += end == first ? "[" : ",[";
      for (const std::string* text : {&row.countryCode, &row.currency, &row.priceText, &row.rateText, &row.cnyText}) {
        if (text != &row.countryCode) prices += ',';
        AppendJsonString(prices, *text);
      }
      prices += ']';
    }
    prices += ']';
    first = end;

    Statement& insert = Prepared(insert_, kInsertOfferPrices);
    insert.Bind(1, head.timeUtc);
    insert.Bind(2, head.offerId);
    insert.Bind(3, prices);
    if (!Write(insert)) return false;
    Statement& link = Prepared(setLatest_, kSetLatest);
    link.Bind(1, head.offerId);
    link.Bind(2, std::int64_t{sqlite3_last_insert_rowid(db_)});
    if (!Write(link)) return false;
  }
  return true;
}

bool HistoryDatabase::ReadChain(std::string_view offerId,
                                const std::function<bool(std::span<PriceObservation> row)>& visit) {
  // One snapshot for the whole walk (unless the caller's transaction is
  // one): a run kept or a pruning done by another program meanwhile cannot
  // cut the chain halfway.
  if (sqlite3_get_autocommit(db_) != 0) {
    if (!Exec("BEGIN")) return false;
    const bool read = WalkChain(offerId, visit);
    Exec("COMMIT");  // a read: nothing to keep, only the snapshot to end
    return read;
  }
  return WalkChain(offerId, visit);
}

bool HistoryDatabase::WalkChain(std::string_view offerId,
                                const std::function<bool(std::span<PriceObservation> row)>& visit) {
  bool ok = true;
  std::optional<std::int64_t> next = LatestRow(offerId, ok);
  if (!ok) return false;
  // Decoded into the same elements row after row, call after call.
  std::vector<PriceObservation>& row = chainRow_;
  while (next) {
    Statement& select = Prepared(rowById_, kSelectRow);
    select.Bind(1, *next);
    if (!select.Step()) {
      // A row deleted behind the chain's back ends it; a failure is a failure.
      const bool failed = !select.Ok();
      if (failed) Fail(select.Code());
      select.Reset();
      return !failed;
    }
    std::size_t used = 0;
    const bool decoded = DecodeRow(select.Raw(), row, used);
    const auto* offer = reinterpret_cast<const char*>(sqlite3_column_text(select.Raw(), 1));
    const bool ours = offer != nullptr && offerId == std::string_view(offer, static_cast<std::size_t>(sqlite3_column_bytes(select.Raw(), 1)));
    const bool linked = sqlite3_column_type(select.Raw(), 3) == SQLITE_INTEGER;
    const std::int64_t previous = linked ? sqlite3_column_int64(select.Raw(), 3) : 0;
    select.Reset();
    if (!decoded) return false;
    // Links point to older rows of the same offer; any other is damage
    // (and following it could go round for ever).
    auto broken = [&] {
      failure_ = HistoryFailure::Corrupt;
      failureMessage_ = "the chain of " + std::string(offerId) + " is broken at row " + std::to_string(*next);
      return false;
    };
    if (!ours) return broken();
    if (!visit(std::span<PriceObservation>(row.data(), used))) return true;
    if (linked && previous >= *next) return broken();
    next = linked ? std::optional<std::int64_t>(previous) : std::nullopt;
  }
  return true;
}

bool HistoryDatabase::CopyVersion2Observations() {
  Statement select(db_, kSelectVersion2Rows);
  std::vector<PriceObservation> batch;
  while (select.Step()) {
    PriceObservation row = ReadObservation(select.Raw());
    // A batch ends between two offers or times, so each keeps one row.
    if (batch.size() >= kUpgradeBatch && (row.timeUtc != batch.back().timeUtc || row.offerId != batch.back().offerId)) {
      if (!InsertOfferRows(batch)) return false;
      batch.clear();
    }
    batch.push_back(std::move(row));
  }
  if (select.Code() != SQLITE_DONE) return Fail(select.Code());
  return InsertOfferRows(batch);
}

bool HistoryDatabase::RecordRateSave(const RateSave& save) {
  if (db_ == nullptr) return false;
  Statement insert(db_, kInsertRateSave);
  insert.Bind(1, save.timeUtc);
  insert.Bind(2, save.provider);
  for (std::size_t k = 0; k < save.rates.size(); ++k) insert.Bind(static_cast<int>(k) + 3, save.rates[k]);
  return Write(insert);
}

bool HistoryDatabase::DecodeRow(sqlite3_stmt* statement, std::vector<PriceObservation>& out, std::size_t& used) {
  const std::int64_t timeUtc = sqlite3_column_int64(statement, 0);
  const auto* offer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
  const std::string_view offerId(offer ? offer : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
  const auto* prices = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
  if (DecodeOfferPrices(timeUtc, offerId, std::string_view(prices ? prices : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 2))), out, used)) {
    return true;
  }
  failure_ = HistoryFailure::Corrupt;
  failureMessage_ = "the prices of " + std::string(offerId) + " at " + std::to_string(timeUtc) + " are not a list of prices";
  return false;
}

std::optional<std::vector<PriceObservation>> HistoryDatabase::Observations(std::string_view offerId,
                                                                           std::optional<std::string_view> countryCode) {
  if (db_ == nullptr) return std::nullopt;
  // The chain runs newest kept first; the answer is oldest first by time,
  // those of one time in the order they were kept.
  std::vector<std::vector<PriceObservation>> rows;
  const bool read = ReadChain(offerId, [&](std::span<PriceObservation> row) {
    rows.emplace_back(std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    return true;
  });
  if (!read) return std::nullopt;
  std::vector<PriceObservation> all;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (PriceObservation& one : *row) {
      if (!countryCode || one.countryCode == *countryCode) all.push_back(std::move(one));
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const PriceObservation& a, const PriceObservation& b) { return a.timeUtc < b.timeUtc; });
  return all;
}

std::optional<PriceObservation> HistoryDatabase::LatestObservation(std::string_view offerId,
                                                                   std::string_view countryCode) {
  auto found = LatestObservations(offerId, std::span<const std::string_view>(&countryCode, 1));
  return found ? std::move(found->front()) : std::nullopt;
}

std::optional<std::vector<std::optional<PriceObservation>>> HistoryDatabase::LatestObservations(
    std::string_view offerId, std::span<const std::string_view> countryCodes) {
  if (db_ == nullptr) return std::nullopt;
  std::vector<std::optional<PriceObservation>> found(countryCodes.size());
  std::size_t missing = countryCodes.size();
  if (missing == 0) return found;
  // Newest kept first; the offer's last run usually holds every region asked.
  const bool read = ReadChain(offerId, [&](std::span<PriceObservation> row) {
    for (std::size_t i = 0; i < countryCodes.size(); ++i) {
      if (found[i]) continue;
      // The last of a country in its row is the newer.
      const auto last = std::find_if(row.rbegin(), row.rend(), [&](const PriceObservation& one) { return one.countryCode == countryCodes[i]; });
      if (last == row.rend()) continue;
      found[i] = *last;
      --missing;
    }
    return missing > 0;
  });
  if (!read) return std::nullopt;
  return found;
}

std::optional<std::vector<RateSave>> HistoryDatabase::LatestRateSaves(int limit) {
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_, kSelectRateSaves);
  select.Bind(1, std::int64_t{limit});
  std::vector<RateSave> saves;
  while (select.Step()) {
    RateSave save;
    save.timeUtc = sqlite3_column_int64(select.Raw(), 0);
    save.provider = ColumnText(select.Raw(), 1);
    for (std::size_t k = 0; k < save.rates.size(); ++k) save.rates[k] = ColumnText(select.Raw(), static_cast<int>(k) + 2);
    saves.push_back(std::move(save));
  }
  if (select.Code() != SQLITE_DONE) {
    Fail(select.Code());
    return std::nullopt;
  }
  return saves;
}

std::optional<std::int64_t> HistoryDatabase::DeleteObservationsBefore(std::int64_t timeUtc) {
  if (db_ == nullptr) return std::nullopt;
  if (!Exec("BEGIN IMMEDIATE")) return std::nullopt;
  auto rollback = [&] {
    Exec("ROLLBACK");
    return std::nullopt;
  };
  auto fail = [&](Statement& statement) {
    Fail(statement.Code());
    statement.Reset();
    return rollback();
  };
  Statement count(db_, kCountBefore);
  count.Bind(1, timeUtc);
  if (!count.Step()) return fail(count);
  const std::int64_t deleted = sqlite3_column_int64(count.Raw(), 0);
  count.Reset();
  Statement remove(db_, kDeleteBefore);
  remove.Bind(1, timeUtc);
  if (!Write(remove)) return rollback();
  // Link each offer's rows that are left again, in the order they were
  // kept, and point offer_latest at the newest (or drop the offer).
  std::unordered_map<std::string, std::int64_t> newest;
  {
    Statement links(db_, kSelectLinks);
    Statement relink(db_, kSetPrevious);
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> changes;
    while (links.Step()) {
      const std::int64_t row = sqlite3_column_int64(links.Raw(), 0);
      const std::optional<std::int64_t> was = sqlite3_column_type(links.Raw(), 2) == SQLITE_INTEGER
                                                  ? std::optional<std::int64_t>(sqlite3_column_int64(links.Raw(), 2))
                                                  : std::nullopt;
      const auto [at, first] = newest.try_emplace(ColumnText(links.Raw(), 1), row);
      const std::optional<std::int64_t> now = first ? std::nullopt : std::optional<std::int64_t>(at->second);
      at->second = row;
      if (was != now) changes.emplace_back(row, now);
    }
    if (links.Code() != SQLITE_DONE) return fail(links);
    for (const auto& [row, previous] : changes) {
      relink.Bind(1, row);
      relink.Bind(2, previous);
      if (!Write(relink)) return rollback();
    }
  }
  if (!Exec("DELETE FROM offer_latest")) return rollback();
  for (const auto& [offerId, row] : newest) {
    Statement& link = Prepared(setLatest_, kSetLatest);
    link.Bind(1, offerId);
    link.Bind(2, row);
    if (!Write(link)) return rollback();
  }
  if (!Exec("COMMIT")) return rollback();
  if (!Exec("VACUUM")) return std::nullopt;
  return deleted;
}

std::string_view HistoryFailureText(HistoryFailure failure) {
  switch (failure) {
    case HistoryFailure::None:
      return "";
    case HistoryFailure::CannotOpen:
      return "无法打开或创建数据库文件";
    case HistoryFailure::ReadOnly:
      return "数据库或文件夹只读";
    case HistoryFailure::Corrupt:
      return "数据库文件已损坏或不是数据库";
    case HistoryFailure::Busy:
      return "数据库被其他程序占用";
    case HistoryFailure::NewerSchema:
      return "数据库由较新版本的程序创建";
    case HistoryFailure::Other:
      break;
  }
  return "数据库出错";
}

}  // namespace qlm
