#include "history/history_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "history/pending_writes.h"
#include "support/number_text.h"
#include "support/record_text.h"

namespace qlm {
namespace {

// What an upgrade step copies with more than SQL, between its `sql` and its
// `sqlAfterCopy`; all in the one transaction.
enum class UpgradeCopy { None, Version2Observations, Version3Rows };

// The schema as each version adds to it; step i takes a file from version i
// to version i + 1. Never change a step that has shipped: add one.
struct UpgradeStep {
  const char* sql;
  UpgradeCopy copy = UpgradeCopy::None;
  const char* sqlAfterCopy = "";
};

// Version 4 is plain tables, so that people can read and write the file
// with SQL of their own (docs/history.md): one row per price query or rate
// save (run), one per price (observation) and one per rate of a save
// (rate), the texts as received and shown beside the numbers read from
// them. Nothing depends on the order or the links of rows, so rows that
// other tools add, change or delete never hide others. The views are SQL
// that SQLite 3.7 reads; no JSON, nothing newer.
//
// observation is clustered on its primary key (WITHOUT ROWID: SQLite 3.8.2
// and later read it). The key is (offer, run, country) rather than
// (offer, country, run): a query run then adds its prices of an offer side
// by side at the end of the offer's range, a page or two per offer, where
// the other order would rewrite a page per offer and region; one offer's
// history, and its newest prices (its last runs), are still one range.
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
    // 2 -> 3: one row per offer and time, the prices of the run a JSON array
    // of [country, currency, price, rate, cny] texts, and the offer's rows
    // chained newest first (offer_latest, previous); every observation
    // carried over in the order it was kept.
    {"CREATE TABLE offer_prices ("
     " id INTEGER PRIMARY KEY, time INTEGER NOT NULL, offer_id TEXT NOT NULL, prices TEXT NOT NULL, previous INTEGER);"
     "CREATE TABLE offer_latest (offer_id TEXT PRIMARY KEY, latest INTEGER NOT NULL) WITHOUT ROWID;",
     UpgradeCopy::Version2Observations,
     "DROP TABLE price_observation;"
     "CREATE VIEW price_observation (time, offer_id, country, currency, price, rate, cny) AS"
     " SELECT o.time, o.offer_id, p.value->>0, p.value->>1, p.value->>2, p.value->>3, p.value->>4"
     " FROM offer_prices o, json_each(o.prices) p;"},
    // 3 -> 4: the plain tables (see above); every observation and rate save
    // carried over with its time, texts and order.
    {"CREATE TABLE run (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, kind TEXT NOT NULL);"
     "CREATE TABLE observation ("
     " run_id INTEGER NOT NULL REFERENCES run (id) ON DELETE CASCADE,"
     " offer_id TEXT NOT NULL, country TEXT NOT NULL, currency TEXT,"
     " price_text TEXT, price REAL, rate_text TEXT, rate REAL, cny_text TEXT, cny REAL,"
     " PRIMARY KEY (offer_id, run_id, country)) WITHOUT ROWID;"
     "CREATE TABLE rate ("
     " run_id INTEGER NOT NULL REFERENCES run (id) ON DELETE CASCADE,"
     " country TEXT NOT NULL, currency TEXT, rate_text TEXT, rate REAL, source TEXT,"
     " PRIMARY KEY (run_id, country));"
     "CREATE TABLE region (country TEXT PRIMARY KEY, currency TEXT NOT NULL, column_title TEXT NOT NULL,"
     " position INTEGER NOT NULL);",
     UpgradeCopy::Version3Rows,
     "DROP VIEW price_observation;"
     "DROP TABLE offer_prices;"
     "DROP TABLE offer_latest;"
     "DROP TABLE rate_save;"
     // The views: a text column that another tool left empty (NULL) shows its
     // number instead; an observation whose run is gone has no time and is
     // left out, as the program leaves it out.
     "CREATE VIEW price_observation AS"
     " SELECT r.time AS time, o.offer_id AS offer_id, o.country AS country, o.currency AS currency,"
     " coalesce(o.price_text, CAST(o.price AS TEXT)) AS price, coalesce(o.rate_text, CAST(o.rate AS TEXT)) AS rate,"
     " coalesce(o.cny_text, CAST(o.cny AS TEXT)) AS cny,"
     " strftime('%Y-%m-%dT%H:%M:%SZ', r.time, 'unixepoch') AS time_iso"
     " FROM observation o JOIN run r ON r.id = o.run_id;"
     "CREATE VIEW latest_price AS"
     " SELECT o.offer_id AS offer_id, o.country AS country, o.currency AS currency, r.time AS time,"
     " strftime('%Y-%m-%dT%H:%M:%SZ', r.time, 'unixepoch') AS time_iso,"
     " coalesce(o.price_text, CAST(o.price AS TEXT)) AS price_text, o.price AS price,"
     " coalesce(o.rate_text, CAST(o.rate AS TEXT)) AS rate_text, o.rate AS rate,"
     " coalesce(o.cny_text, CAST(o.cny AS TEXT)) AS cny_text, o.cny AS cny, o.run_id AS run_id"
     " FROM observation o JOIN run r ON r.id = o.run_id"
     " WHERE o.run_id = (SELECT n.run_id FROM observation n JOIN run m ON m.id = n.run_id"
     " WHERE n.offer_id = o.offer_id AND n.country = o.country ORDER BY n.run_id DESC LIMIT 1);"},
    // 4 -> 5: the watch list, one row per watched game (docs/history.md).
    // The alert state (last_check, announced_cny) lives here so that a price
    // is announced once, whichever program checked it and across restarts.
    {"CREATE TABLE watch (offer_id TEXT PRIMARY KEY, name TEXT NOT NULL, target_cny REAL,"
     " added INTEGER NOT NULL, last_check INTEGER, announced_cny REAL);"},
};
static_assert(std::size(kUpgradeSteps) == kHistorySchemaVersion);

// The tables each version of ours holds: a file without the mark (made
// before it) is ours when it holds its version's tables. A new version adds
// its line.
const std::vector<std::string_view> kTablesOfVersion[] = {
    {},  // 0: a new, empty file
    {"price_observation", "rate_save"},
    {"price_observation", "rate_save"},
    {"offer_prices", "offer_latest", "rate_save"},
    {"run", "observation", "rate", "region"},
    {"run", "observation", "rate", "region", "watch"},
};
static_assert(std::size(kTablesOfVersion) == kHistorySchemaVersion + 1);

constexpr const char* kInsertRun = "INSERT INTO run (time, kind) VALUES (?1, ?2)";
constexpr const char* kInsertObservation =
    "INSERT INTO observation (run_id, offer_id, country, currency, price_text, price, rate_text, rate, cny_text, cny)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr const char* kInsertRate =
    "INSERT INTO rate (run_id, country, currency, rate_text, rate, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kInsertRegion = "INSERT INTO region (country, currency, column_title, position) VALUES (?1, ?2, ?3, ?4)";
// What the program reads of an observation: time, run_id, country,
// currency, price, rate, cny; a text that another tool left empty (NULL)
// shows its number, as in the views.
const std::string kObservationSelect =
    "SELECT r.time, o.run_id, o.country, coalesce(o.currency, ''), coalesce(o.price_text, CAST(o.price AS TEXT), ''),"
    " coalesce(o.rate_text, CAST(o.rate AS TEXT), ''), coalesce(o.cny_text, CAST(o.cny AS TEXT), '')"
    " FROM observation o JOIN run r ON r.id = o.run_id WHERE o.offer_id = ?1";
const std::string kSelectOfferCountryObservations = kObservationSelect + " AND o.country = ?2";
// Newest run first, straight from the key's order.
const std::string kSelectOfferNewestFirst = kObservationSelect + " ORDER BY o.run_id DESC";
constexpr const char* kSelectRateSaves =
    "SELECT s.id, s.time, a.country, coalesce(a.rate_text, CAST(a.rate AS TEXT), ''), coalesce(a.source, '')"
    " FROM (SELECT id, time FROM run r WHERE kind = 'rate' AND EXISTS (SELECT 1 FROM rate WHERE run_id = r.id)"
    " ORDER BY time DESC, id DESC LIMIT ?1) s JOIN rate a ON a.run_id = s.id"
    " ORDER BY s.time DESC, s.id DESC";
// Pruning: the runs before a time, the observations' keys a batch at a
// time in key order (from the start, then after a key), one observation.
constexpr const char* kSelectRunsBefore = "SELECT id FROM run WHERE time < ?1";
constexpr const char* kSelectFirstKeys =
    "SELECT offer_id, run_id, country FROM observation ORDER BY offer_id, run_id, country LIMIT ?1";
constexpr const char* kSelectKeysAfter =
    "SELECT offer_id, run_id, country FROM observation WHERE (offer_id, run_id, country) > (?2, ?3, ?4)"
    " ORDER BY offer_id, run_id, country LIMIT ?1";
constexpr const char* kDeleteObservation = "DELETE FROM observation WHERE offer_id = ?1 AND run_id = ?2 AND country = ?3";
constexpr const char* kDeleteRunsBefore = "DELETE FROM run WHERE time < ?1 AND kind <> 'rate'";
// How many observation keys one pruning transaction reads (and deletes at
// most): some milliseconds of holding the write lock.
constexpr std::int64_t kPruneBatch = 4000;
// The pause after each pruning transaction, in which a write waiting for the
// lock (polling every kLockPoll) gets it.
constexpr std::chrono::milliseconds kPrunePause{4};
constexpr std::chrono::milliseconds kLockPoll{1};
// How long opening waits for the lock to add the waiting runs: not the
// whole busy timeout, since the opener's own write would wait again.
constexpr std::chrono::milliseconds kPendingMergeWait{200};

// Whether a run of the file holds a pending write's first price, or its
// rate save's first rate: such a write was added before its file went.
constexpr const char* kHoldsPriceRun =
    "SELECT 1 FROM observation o JOIN run r ON r.id = o.run_id"
    " WHERE o.offer_id = ?1 AND o.country = ?2 AND r.time = ?3 AND r.kind = 'price' AND o.price_text = ?4 LIMIT 1";
constexpr const char* kHoldsRateRun =
    "SELECT 1 FROM rate x JOIN run r ON r.id = x.run_id"
    " WHERE r.time = ?1 AND r.kind = 'rate' AND x.country = ?2 AND x.rate_text = ?3 AND x.source = ?4 LIMIT 1";
// An offer's observations run by run, straight from the key's order.
const std::string kSelectOfferByRun = kObservationSelect + " ORDER BY o.run_id, o.country";
constexpr const char* kSelectDistinctCnyTexts =
    "SELECT DISTINCT o.country, coalesce(o.cny_text, CAST(o.cny AS TEXT), '')"
    " FROM observation o JOIN run r ON r.id = o.run_id WHERE o.offer_id = ?1 AND o.run_id <= ?2";
constexpr const char* kSelectLastRunCnyTexts =
    "SELECT o.country, coalesce(o.cny_text, CAST(o.cny AS TEXT), '') FROM observation o"
    " WHERE o.offer_id = ?1 AND o.run_id = (SELECT max(p.run_id) FROM observation p JOIN run r ON r.id = p.run_id"
    " WHERE p.offer_id = ?1 AND p.run_id <= ?2)";
constexpr const char* kSelectLastRunId = "SELECT coalesce(max(id), 0) FROM run";
// The watch list. INSERT OR IGNORE: an entry already there stays as it is.
constexpr const char* kInsertWatch =
    "INSERT OR IGNORE INTO watch (offer_id, name, target_cny, added) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kDeleteWatch = "DELETE FROM watch WHERE offer_id = ?1";
constexpr const char* kSelectWatches =
    "SELECT offer_id, name, target_cny, added, last_check, announced_cny FROM watch ORDER BY added, rowid";
constexpr const char* kUpdateWatchTarget = "UPDATE watch SET target_cny = ?2 WHERE offer_id = ?1";
constexpr const char* kUpdateWatchCheck = "UPDATE watch SET last_check = ?2, announced_cny = ?3 WHERE offer_id = ?1";
// The rows of the earlier versions in the order they were kept, for the upgrades.
constexpr const char* kSelectVersion2Rows =
    "SELECT time, offer_id, country, currency, price, rate, cny FROM price_observation ORDER BY rowid";
constexpr const char* kInsertVersion3Row =
    "INSERT INTO offer_prices (time, offer_id, prices, previous)"
    " VALUES (?1, ?2, ?3, (SELECT latest FROM offer_latest WHERE offer_id = ?2))";
constexpr const char* kSetVersion3Latest =
    "INSERT INTO offer_latest (offer_id, latest) VALUES (?1, ?2) ON CONFLICT (offer_id) DO UPDATE SET latest = excluded.latest";
constexpr const char* kSelectVersion3Rows = "SELECT id, time, offer_id, prices FROM offer_prices ORDER BY id";
constexpr const char* kSelectVersion3RateSaves = "SELECT * FROM rate_save ORDER BY rowid";
// How many times checkpointPages the log may grow to before the writer
// copies it into the file itself rather than leave it to the checkpointer.
constexpr int kCheckpointBehindFactor = 4;
// How many observations the upgrades to 3 and 4 hold in memory at a time.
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

// The observations of one version-3 row: its `prices` text, a JSON array of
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

// The place of a country in an offer's history of one run: region order,
// then other codes (kept by other tools) after them.
int RegionOrder(std::string_view countryCode) {
  const RegionInfo* region = RegionByCountry(countryCode);
  return region != nullptr ? region->index : kRegionCount + 1;
}

// A REAL or INTEGER column that may be NULL; a text another tool wrote
// there reads as none unless it is a number.
std::optional<double> ColumnNumber(sqlite3_stmt* statement, int column) {
  const int type = sqlite3_column_type(statement, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_double(statement, column);
}
std::optional<std::int64_t> ColumnInteger(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(statement, column);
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
    case SQLITE_FULL:
      return HistoryFailure::DiskFull;
    default:
      return HistoryFailure::Other;
  }
}

// `file` as a file: URI, every byte of its absolute path other than letters,
// digits and "/._~-" percent-encoded, so that no "?" or "#" of a folder's
// name is read as a parameter.
std::string FileUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::error_code error;
  const std::string path = std::filesystem::absolute(file, error).string();
  std::string uri = "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        std::string_view("/._~-").find(c) != std::string_view::npos) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

// SQLite's message, with the words a user looks for in front when the disk
// is full (SQLite says "database or disk is full").
std::string FailureMessageOf(int code, const char* message) {
  std::string text = message != nullptr && *message != '\0' ? message : sqlite3_errstr(code);
  if ((code & 0xFF) == SQLITE_FULL) text = "disk full (" + text + ")";
  return text;
}

// SQLite reports a write the file system refused for want of room as
// "disk I/O error" when it meets it outside the database file's own growth
// (the log, the shared memory, a journal): the file system's errno tells.
int WithDiskFull(int code, sqlite3* db) {
  if ((code & 0xFF) != SQLITE_IOERR || db == nullptr) return code;
  const int error = sqlite3_system_errno(db);
  return error == ENOSPC || error == EDQUOT ? SQLITE_FULL : code;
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
  // A REAL, or NULL for none.
  // A text beyond any number ("1e400") has none: SQL tools would sum an Inf.
  void BindNumber(int index, std::optional<double> value) {
    if (!Ok()) return;
    code_ = value && std::isfinite(*value) ? sqlite3_bind_double(statement_, index, *value) : sqlite3_bind_null(statement_, index);
  }
  // True while a row is there; false at the end or on failure (see Ok()).
  bool Step() {
    if (!Ok()) return false;
    code_ = sqlite3_step(statement_);
    return code_ == SQLITE_ROW;
  }
  // Ready for the next row of bindings.
  void Reset() {
    if (statement_ == nullptr) return;  // a statement that never prepared stays failed
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    code_ = SQLITE_OK;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int code_ = SQLITE_OK;
};

HistoryDatabase::HistoryDatabase(const std::filesystem::path& file, HistoryOpenOptions options) {
  std::error_code error;
  // SQLite would answer "disk I/O error" for a folder of that name, and a
  // pipe or a device would make it wait or read garbage: say what is there.
  if (const auto status = std::filesystem::status(file, error);
      !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    failure_ = HistoryFailure::CannotOpen;
    failureMessage_ = std::filesystem::is_directory(status) ? "a folder, not a history file"
                                                            : "not a regular file, so no history file";
    return;
  }
  const auto beside = [&](const char* suffix) { return std::filesystem::exists(file.string() + suffix, error); };
  if (std::filesystem::exists(file, error) && !beside("-wal") && !beside("-journal")) {
    // A first look without locks (with no log or journal beside it,
    // everything is in the file itself): a file of another program, a newer
    // or a damaged one is refused before SQLite makes its log and shared
    // memory beside it.
    HistoryOpenOptions look = options;
    look.readOnly = true;
    Open(file, look, true);
    Close();
    if (failure_ != HistoryFailure::None) return;
  }
  if (Open(file, options, false)) {
    // A writer adds the runs that wait beside the file (a file made for an
    // earlier version, by a test, has not the tables they go into).
    if (!options.readOnly && options.upgradeTo == kHistorySchemaVersion) {
      pendingFolder_ = PendingFolderOf(file);
      MergePendingWrites();
    }
    return;
  }
  if (!options.readOnly) return;
  if (failure_ == HistoryFailure::ReadOnly || failure_ == HistoryFailure::CannotOpen) {
    // SQLite reads a file in WAL mode without write rights only where it
    // may make the shared-memory file beside it: in a read-only folder it
    // cannot. With no log or journal beside it (everything is in the file
    // itself) the file can be read as immutable instead.
    if (!std::filesystem::exists(file, error) || beside("-wal") || beside("-journal")) return;
    failure_ = HistoryFailure::None;
    failureMessage_.clear();
    if (Open(file, options, true)) return;
  }
  if (failure_ != HistoryFailure::None) return;
  // Read-only, and the file needs an upgrade first: that is a write, made
  // as a writer makes it; then the file is read as it is.
  HistoryOpenOptions writer = options;
  writer.readOnly = false;
  writer.create = false;
  {
    HistoryDatabase upgrade(file, writer);
    if (!upgrade.IsOpen()) {
      failure_ = upgrade.failure_;
      failureMessage_ = "an older version that must be upgraded first: " + upgrade.failureMessage_;
      return;
    }
  }
  Open(file, options, false);
}

bool HistoryDatabase::Open(const std::filesystem::path& file, const HistoryOpenOptions& options, bool immutable) {
  const int access =
      options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
  // The immutable flag exists only as a parameter of a file: URI.
  const std::string name = immutable ? FileUri(file) + "?immutable=1" : file.string();
  const int code = sqlite3_open_v2(name.c_str(), &db_, access | SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_URI : 0),
                                   options.vfs.empty() ? nullptr : options.vfs.c_str());
  if (code != SQLITE_OK) {
    Fail(code);
    Close();
    return false;
  }
  waitingForLock_ = options.waitingForLock;
  SetBusyTimeout(options.busyTimeout);
  sqlite3_extended_result_codes(db_, 1);
  if (options.maxPageCount > 0) {
    // PRAGMA takes no parameters; the value is our own integer.
    const std::string limit = "PRAGMA max_page_count = " + std::to_string(options.maxPageCount);
    if (!Exec(limit.c_str())) {
      Close();
      return false;
    }
  }
  // The first reads: they find a file that is no database, one of another
  // program and one of a newer program of ours, which are left exactly as
  // they are (not even switched to WAL).
  const int version = SchemaVersion();
  if (version < 0 || !CheckOwner(version)) {
    Close();
    return false;
  }
  if (version > kHistorySchemaVersion) {
    RefuseNewer(version);
    Close();
    return false;
  }
  if (options.readOnly) {
    // Read as it is, unless it must be upgraded first (the caller does that).
    if (version >= std::clamp(options.upgradeTo, 0, kHistorySchemaVersion)) return true;
    Close();
    return false;
  }
  // WAL: readers go on while one connection writes, and a commit is one
  // append to the log rather than a rewrite of pages.
  if (!Exec("PRAGMA journal_mode=WAL")) {
    Close();
    return false;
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
    return false;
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
    return false;
  }
  if (!Upgrade(options.upgradeTo)) {
    Close();
    return false;
  }
  return true;
}

bool HistoryDatabase::CheckOwner(int version) {
  unmarked_ = false;
  std::int64_t applicationId = 0;
  {
    Statement id(db_, "PRAGMA application_id");
    if (!id.Step()) return Fail(id.Code());
    applicationId = sqlite3_column_int64(id.Raw(), 0);
  }
  // The schema is read in any case: a damaged one shows here.
  std::vector<std::string> tables;
  {
    Statement names(db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (names.Step()) tables.push_back(ColumnText(names.Raw(), 0));
    if (names.Code() != SQLITE_DONE) return Fail(names.Code());
  }
  if (applicationId == kHistoryApplicationId) return true;
  if (applicationId != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(applicationId & 0xFFFFFFFF));
    RefuseForeign(std::string("its application_id ") + hex + " is another program's");
    return false;
  }
  // Without the mark: a new, empty file is ours to make, and a file of ours
  // from before the mark holds the tables of its version.
  if (version > kHistorySchemaVersion) return true;  // refused as newer, untouched either way
  if (tables.empty() && version == 0) return true;
  if (version >= 1) {
    const auto& ours = kTablesOfVersion[version];
    if (std::all_of(ours.begin(), ours.end(), [&](std::string_view table) {
          return std::find(tables.begin(), tables.end(), table) != tables.end();
        })) {
      unmarked_ = true;
      return true;
    }
  }
  std::string names;
  for (std::size_t i = 0; i < tables.size() && i < 3; ++i) names += (i > 0 ? ", " : "") + tables[i];
  if (tables.size() > 3) names += ", ...";
  RefuseForeign(tables.empty() ? "schema version " + std::to_string(version) + " without its tables"
                               : "it holds tables of another program (" + names + ")");
  return false;
}

void HistoryDatabase::RefuseForeign(std::string why) {
  failure_ = HistoryFailure::NotOurs;
  failureMessage_ = "not a Quillmarsh history file: " + why + "; left as it is";
}

void HistoryDatabase::RefuseNewer(int version) {
  failure_ = HistoryFailure::NewerSchema;
  failureMessage_ = "made by a newer version of the program (schema version " + std::to_string(version) +
                    ", this one knows up to " + std::to_string(kHistorySchemaVersion) + "); left as it is";
}

void HistoryDatabase::Close() {
  // The checkpointer's connection closes first, so that ours is the last
  // and its close copies the whole log into the file.
  checkpointer_.reset();
  insertRun_.reset();
  insertObservation_.reset();
  offerNewestFirst_.reset();
  offerObservations_.reset();
  offerCountryObservations_.reset();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

HistoryDatabase::~HistoryDatabase() { Close(); }

bool HistoryDatabase::Fail(int code) {
  const int reported = WithDiskFull(code, db_);
  failure_ = FailureOf(reported);
  failureMessage_ = FailureMessageOf(reported, db_ != nullptr && reported == code ? sqlite3_errmsg(db_) : nullptr);
  return false;
}

bool HistoryDatabase::Exec(const char* sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (code == SQLITE_OK) return true;
  const int reported = WithDiskFull(code, db_);
  failure_ = FailureOf(reported);
  failureMessage_ = FailureMessageOf(reported, reported != code ? nullptr : message);
  sqlite3_free(message);
  return false;
}

void HistoryDatabase::RollBack() {
  // After some failures (a full disk among them) SQLite has rolled back
  // already; a ROLLBACK then would only fail, and its message ("cannot
  // rollback - no transaction is active") would hide the real one.
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void HistoryDatabase::SetBusyTimeout(std::chrono::milliseconds timeout) {
  busyTimeout_ = timeout;
  if (db_ == nullptr) return;
  // SQLite's own busy timeout backs off to 100 ms between tries and so
  // misses the short gaps between another connection's transactions.
  if (timeout.count() > 0) {
    sqlite3_busy_handler(db_, &HistoryDatabase::WaitForLock, this);
  } else {
    sqlite3_busy_handler(db_, nullptr, nullptr);
  }
}

int HistoryDatabase::WaitForLock(void* self, int attempt) {
  auto* database = static_cast<HistoryDatabase*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) {
    database->busySince_ = now;
    database->waitTold_ = false;
  }
  if (now - database->busySince_ >= database->busyTimeout_) return 0;
  if (!database->waitTold_ && now - database->busySince_ >= kLockWaitNotice && database->waitingForLock_) {
    database->waitTold_ = true;
    database->waitingForLock_(database->busyTimeout_);
  }
  std::this_thread::sleep_for(kLockPoll);
  return 1;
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
    RollBack();
    return false;
  }
  if (version > kHistorySchemaVersion) {  // made newer since the first look
    RollBack();
    RefuseNewer(version);
    return false;
  }
  for (int step = version; step < upgradeTo; ++step) {
    const UpgradeStep& upgrade = kUpgradeSteps[step];
    if (!Exec(upgrade.sql)) return false;
    switch (upgrade.copy) {
      case UpgradeCopy::None:
        break;
      case UpgradeCopy::Version2Observations:
        if (!CopyVersion2Observations()) return false;
        break;
      case UpgradeCopy::Version3Rows:
        if (!FillRegions() || !CopyVersion3Rows()) return false;
        break;
    }
    if (!Exec(upgrade.sqlAfterCopy)) return false;
  }
  if (upgradeTo > version) {
    // PRAGMA takes no parameters; the values are our own integers.
    const std::string set = "PRAGMA user_version = " + std::to_string(upgradeTo) +
                            "; PRAGMA application_id = " + std::to_string(kHistoryApplicationId);
    if (!Exec(set.c_str())) return false;
    unmarked_ = false;
  }
  if (!Exec("COMMIT")) return false;
  // The tables an upgrade dropped leave their pages free in the file (a
  // version-3 file would keep its old size beside the new tables): give
  // them back. Only a tidying: another program reading the file can keep it
  // from running, and nothing is lost then.
  Statement freePages(db_, "PRAGMA freelist_count");
  if (freePages.Step() && sqlite3_column_int64(freePages.Raw(), 0) > 0) {
    freePages.Reset();
    sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr);
  }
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

HistoryDatabase::Statement& HistoryDatabase::Prepared(std::unique_ptr<Statement>& slot, const char* sql) {
  if (!slot) slot = std::make_unique<Statement>(db_, sql);
  slot->Reset();
  return *slot;
}

bool HistoryDatabase::InTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

bool HistoryDatabase::BeginRun() {
  if (db_ == nullptr) return false;
  if (sqlite3_get_autocommit(db_) == 0) return true;
  if (!Exec("BEGIN IMMEDIATE")) return false;
  if (unmarked_) {
    // A file of ours from before the mark gets it with its next write.
    const std::string mark = "PRAGMA application_id = " + std::to_string(kHistoryApplicationId);
    if (!Exec(mark.c_str())) {
      RollBack();
      return false;
    }
    unmarked_ = false;  // rolled back with the transaction, if it is: marked next time then
  }
  return true;
}

bool HistoryDatabase::AddPrices(std::span<const PriceObservation> observations) {
  if (!BeginRun()) return false;
  if (!InsertObservations(observations)) {
    RollBack();
    return false;
  }
  return true;
}

bool HistoryDatabase::AddRateSave(const RateSave& save) {
  if (!BeginRun()) return false;
  if (!InsertRateSave(save)) {
    RollBack();
    return false;
  }
  return true;
}

bool HistoryDatabase::Commit() {
  mergedPendingCount_ = 0;
  if (db_ == nullptr || sqlite3_get_autocommit(db_) != 0) {
    pendingAdded_.clear();
    return false;
  }
  if (!Exec("COMMIT")) {
    RollBack();
    pendingAdded_.clear();
    return false;
  }
  // Only now: a run whose file went before the commit would be lost with a
  // crash between the two; one whose file stays is found held next time.
  std::error_code error;
  for (const std::filesystem::path& file : pendingAdded_) std::filesystem::remove(file, error);
  mergedPendingCount_ = pendingAdded_.size();
  pendingAdded_.clear();
  return true;
}

std::optional<bool> HistoryDatabase::HoldsPendingWrite(const PendingWrite& write) {
  Statement holds(db_, !write.prices.empty() ? kHoldsPriceRun : kHoldsRateRun);
  if (!write.prices.empty()) {
    const PriceObservation& first = write.prices.front();
    holds.Bind(1, first.offerId);
    holds.Bind(2, first.countryCode);
    holds.Bind(3, first.timeUtc);
    holds.Bind(4, first.priceText);
  } else {
    holds.Bind(1, write.rates->timeUtc);
    holds.Bind(2, RegionTable().front().countryCode);
    holds.Bind(3, write.rates->rates.front());
    holds.Bind(4, write.rates->provider);
  }
  if (holds.Step()) return true;
  if (holds.Code() != SQLITE_DONE) {
    Fail(holds.Code());
    return std::nullopt;
  }
  return false;
}

bool HistoryDatabase::AddPendingWrites() {
  if (pendingFolder_.empty() || !HasPendingWrites(pendingFolder_)) return db_ != nullptr;
  if (!BeginRun()) return false;
  pendingAdded_.clear();
  for (PendingFile& pending : ReadPendingWrites(pendingFolder_, &pendingProblems_)) {
    const std::optional<bool> held = HoldsPendingWrite(pending.write);
    const bool added = held && (*held || ((pending.write.prices.empty() || InsertObservations(pending.write.prices)) &&
                                          (!pending.write.rates || InsertRateSave(*pending.write.rates))));
    if (!added) {
      RollBack();
      pendingAdded_.clear();
      return false;
    }
    pendingAdded_.push_back(std::move(pending.path));
  }
  return true;
}

std::vector<std::string> HistoryDatabase::TakePendingProblems() { return std::exchange(pendingProblems_, {}); }

void HistoryDatabase::MergePendingWrites() {
  if (!HasPendingWrites(pendingFolder_)) return;
  const std::chrono::milliseconds wait = busyTimeout_;
  SetBusyTimeout(std::min(wait, kPendingMergeWait));
  if (!(AddPendingWrites() && Commit())) {
    // Not now: the next write adds them. Opening has not failed for it.
    failure_ = HistoryFailure::None;
    failureMessage_.clear();
  }
  SetBusyTimeout(wait);
}

bool HistoryDatabase::RecordPrices(std::span<const PriceObservation> observations) {
  return AddPrices(observations) && Commit();
}

bool HistoryDatabase::RecordRateSave(const RateSave& save) { return AddRateSave(save) && Commit(); }

std::optional<std::int64_t> HistoryDatabase::NewRun(std::int64_t timeUtc, std::string_view kind) {
  Statement& insert = Prepared(insertRun_, kInsertRun);
  insert.Bind(1, timeUtc);
  insert.Bind(2, kind);
  if (!Write(insert)) return std::nullopt;
  return sqlite3_last_insert_rowid(db_);
}

bool HistoryDatabase::InsertObservations(std::span<const PriceObservation> observations) {
  std::optional<std::int64_t> run;
  std::int64_t runTime = 0;
  for (const PriceObservation& row : observations) {
    if (!run || row.timeUtc != runTime) {
      run = NewRun(row.timeUtc, kPriceRunKind);
      if (!run) return false;
      runTime = row.timeUtc;
    }
    Statement& insert = Prepared(insertObservation_, kInsertObservation);
    auto bind = [&] {
      insert.Bind(1, *run);
      insert.Bind(2, row.offerId);
      insert.Bind(3, row.countryCode);
      insert.Bind(4, row.currency);
      insert.Bind(5, row.priceText);
      insert.BindNumber(6, NumberInText(row.priceText));
      insert.Bind(7, row.rateText);
      insert.BindNumber(8, NumberInText(row.rateText));
      insert.Bind(9, row.cnyText);
      insert.BindNumber(10, NumberInText(row.cnyText));
    };
    bind();
    insert.Step();
    if (insert.Code() == SQLITE_CONSTRAINT_PRIMARYKEY) {
      // The run holds this offer's price in this region already (two runs
      // kept in one second): the rest goes into a run of its own.
      insert.Reset();
      run = NewRun(row.timeUtc, kPriceRunKind);
      if (!run) return false;
      bind();
      insert.Step();
    }
    const bool done = insert.Code() == SQLITE_DONE;
    if (!done) Fail(insert.Code());
    insert.Reset();
    if (!done) return false;
  }
  return true;
}

bool HistoryDatabase::InsertRateSave(const RateSave& save) {
  const std::optional<std::int64_t> run = NewRun(save.timeUtc, kRateRunKind);
  if (!run) return false;
  Statement insert(db_, kInsertRate);
  for (const RegionInfo& region : RegionTable()) {
    const std::string& text = save.rates[static_cast<std::size_t>(region.index - 1)];
    insert.Bind(1, *run);
    insert.Bind(2, region.countryCode);
    insert.Bind(3, region.currencyCode);
    insert.Bind(4, text);
    insert.BindNumber(5, NumberInText(text));
    insert.Bind(6, save.provider);
    if (!Write(insert)) return false;
  }
  return true;
}

bool HistoryDatabase::FillRegions() {
  Statement insert(db_, kInsertRegion);
  for (const RegionInfo& region : RegionTable()) {
    insert.Bind(1, region.countryCode);
    insert.Bind(2, region.currencyCode);
    insert.Bind(3, region.columnTitle);
    insert.Bind(4, std::int64_t{region.index});
    if (!Write(insert)) return false;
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
      if (!InsertVersion3Rows(batch)) return false;
      batch.clear();
    }
    batch.push_back(std::move(row));
  }
  if (select.Code() != SQLITE_DONE) return Fail(select.Code());
  return InsertVersion3Rows(batch);
}

bool HistoryDatabase::InsertVersion3Rows(std::span<const PriceObservation> observations) {
  Statement insert(db_, kInsertVersion3Row);
  Statement link(db_, kSetVersion3Latest);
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
    insert.Bind(1, head.timeUtc);
    insert.Bind(2, head.offerId);
    insert.Bind(3, prices);
    if (!Write(insert)) return false;
    link.Bind(1, head.offerId);
    link.Bind(2, std::int64_t{sqlite3_last_insert_rowid(db_)});
    if (!Write(link)) return false;
  }
  return true;
}

bool HistoryDatabase::CopyVersion3Rows() {
  // The rate saves, few, in the order kept; they go in among the price runs
  // by time (a save before the runs of its second), each list keeping its
  // own order, so that the run ids follow the order of events.
  std::vector<RateSave> saves;
  {
    Statement select(db_, kSelectVersion3RateSaves);
    while (select.Step()) {
      RateSave save;
      save.timeUtc = sqlite3_column_int64(select.Raw(), 0);
      save.provider = ColumnText(select.Raw(), 1);
      for (std::size_t k = 0; k < save.rates.size(); ++k) save.rates[k] = ColumnText(select.Raw(), static_cast<int>(k) + 2);
      saves.push_back(std::move(save));
    }
    if (select.Code() != SQLITE_DONE) return Fail(select.Code());
  }
  std::size_t nextSave = 0;
  auto savesUntil = [&](std::optional<std::int64_t> timeUtc) {
    for (; nextSave < saves.size() && (!timeUtc || saves[nextSave].timeUtc <= *timeUtc); ++nextSave) {
      if (!InsertRateSave(saves[nextSave])) return false;
    }
    return true;
  };

  // The price rows in the order kept. The rows of one time make a run;
  // InsertObservations starts another where an offer's region comes again
  // (two runs in one second). Rows of one offer are not always neighbours:
  // the first program kept a run region by region.
  Statement select(db_, kSelectVersion3Rows);
  std::vector<PriceObservation> run;  // the observations of the run being gathered
  std::size_t used = 0;
  std::optional<std::int64_t> runTime;
  auto flush = [&] {
    const bool ok = InsertObservations(std::span<const PriceObservation>(run.data(), used));
    used = 0;
    return ok;
  };
  while (select.Step()) {
    sqlite3_stmt* row = select.Raw();
    const std::int64_t id = sqlite3_column_int64(row, 0);
    const std::int64_t timeUtc = sqlite3_column_int64(row, 1);
    const std::string offerId = ColumnText(row, 2);
    if (runTime != timeUtc) {
      if (!flush() || !savesUntil(timeUtc)) return false;
      runTime = timeUtc;
    } else if (used >= kUpgradeBatch && !flush()) {  // bounded memory; a query has at most 7,200
      return false;
    }
    const auto* prices = reinterpret_cast<const char*>(sqlite3_column_text(row, 3));
    const std::string_view text(prices ? prices : "", static_cast<std::size_t>(sqlite3_column_bytes(row, 3)));
    if (!DecodeOfferPrices(timeUtc, offerId, text, run, used)) {
      // A row changed by other hands into something that is no list of
      // prices: nothing is dropped without a word, the file stays as it is.
      failure_ = HistoryFailure::Corrupt;
      failureMessage_ = "offer_prices row " + std::to_string(id) + " (" + offerId + ") holds no list of prices;"
                        " the file is left at version 3";
      return false;
    }
  }
  if (select.Code() != SQLITE_DONE) return Fail(select.Code());
  return flush() && savesUntil(std::nullopt);
}

std::optional<std::vector<PriceObservation>> HistoryDatabase::Observations(std::string_view offerId,
                                                                           std::optional<std::string_view> countryCode) {
  if (db_ == nullptr) return std::nullopt;
  Statement& select = countryCode ? Prepared(offerCountryObservations_, kSelectOfferCountryObservations.c_str())
                                  : Prepared(offerObservations_, kObservationSelect.c_str());
  select.Bind(1, offerId);
  if (countryCode) select.Bind(2, *countryCode);
  struct Row {
    std::int64_t run;
    int region;
    PriceObservation observation;
  };
  std::vector<Row> rows;
  while (select.Step()) {
    sqlite3_stmt* row = select.Raw();
    Row& kept = rows.emplace_back();
    kept.run = sqlite3_column_int64(row, 1);
    kept.observation = {sqlite3_column_int64(row, 0), std::string(offerId), ColumnText(row, 2), ColumnText(row, 3),
                        ColumnText(row, 4), ColumnText(row, 5), ColumnText(row, 6)};
    kept.region = RegionOrder(kept.observation.countryCode);
  }
  const bool done = select.Code() == SQLITE_DONE;
  if (!done) Fail(select.Code());
  select.Reset();  // ends the read, so the connection holds no snapshot
  if (!done) return std::nullopt;
  // Oldest first; within a time by run, within a run in region order.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tie(a.observation.timeUtc, a.run, a.region, a.observation.countryCode) <
           std::tie(b.observation.timeUtc, b.run, b.region, b.observation.countryCode);
  });
  std::vector<PriceObservation> all;
  all.reserve(rows.size());
  for (Row& row : rows) all.push_back(std::move(row.observation));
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
  // The offer's observations newest run first, until each country asked has
  // its newest: the offer's last run usually holds them all.
  Statement& select = Prepared(offerNewestFirst_, kSelectOfferNewestFirst.c_str());
  select.Bind(1, offerId);
  while (missing > 0 && select.Step()) {
    sqlite3_stmt* row = select.Raw();
    const auto* country = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
    const std::string_view countryCode(country ? country : "", static_cast<std::size_t>(sqlite3_column_bytes(row, 2)));
    for (std::size_t i = 0; i < countryCodes.size(); ++i) {
      if (found[i] || countryCodes[i] != countryCode) continue;
      found[i] = PriceObservation{sqlite3_column_int64(row, 0), std::string(offerId), std::string(countryCode),
                                  ColumnText(row, 3),           ColumnText(row, 4),   ColumnText(row, 5),
                                  ColumnText(row, 6)};
      --missing;
    }
  }
  const bool ok = select.Ok();
  if (!ok) Fail(select.Code());
  select.Reset();  // ends the read, so the connection holds no snapshot
  if (!ok) return std::nullopt;
  return found;
}

std::optional<std::vector<RateSave>> HistoryDatabase::LatestRateSaves(int limit) {
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_, kSelectRateSaves);
  select.Bind(1, std::int64_t{limit});
  std::vector<RateSave> saves;
  std::vector<int> providerRegion;  // per save: the region its provider was read from
  std::optional<std::int64_t> run;
  while (select.Step()) {
    sqlite3_stmt* row = select.Raw();
    const std::int64_t id = sqlite3_column_int64(row, 0);
    if (run != id) {
      run = id;
      saves.emplace_back().timeUtc = sqlite3_column_int64(row, 1);
      providerRegion.push_back(kRegionCount + 1);
    }
    RateSave& save = saves.back();
    const RegionInfo* region = RegionByCountry(ColumnText(row, 2));
    if (region == nullptr) continue;  // a country of another tool's
    save.rates[static_cast<std::size_t>(region->index - 1)] = ColumnText(row, 3);
    if (region->index < providerRegion[saves.size() - 1]) {
      providerRegion[saves.size() - 1] = region->index;
      save.provider = ColumnText(row, 4);
    }
  }
  if (select.Code() != SQLITE_DONE) {
    Fail(select.Code());
    return std::nullopt;
  }
  return saves;
}

HistoryDatabase::PruneResult HistoryDatabase::DeleteObservationsBefore(std::int64_t timeUtc) {
  PruneResult result;
  if (db_ == nullptr) return result;
  // The runs before the time: few, next to their observations.
  std::unordered_set<std::int64_t> oldRuns;
  {
    Statement runs(db_, kSelectRunsBefore);
    runs.Bind(1, timeUtc);
    while (runs.Step()) oldRuns.insert(sqlite3_column_int64(runs.Raw(), 0));
    if (runs.Code() != SQLITE_DONE) {
      Fail(runs.Code());
      return result;
    }
  }
  // The observations in key order, a batch per transaction: each holds the
  // write lock for some milliseconds, so a program recording meanwhile waits
  // for one batch at most.
  struct Key {
    std::string offerId;
    std::int64_t run;
    std::string country;
  };
  std::optional<Key> cursor;  // the last key read
  Statement first(db_, kSelectFirstKeys);
  Statement after(db_, kSelectKeysAfter);
  Statement remove(db_, kDeleteObservation);
  bool more = !oldRuns.empty();
  while (more) {
    if (!Exec("BEGIN IMMEDIATE")) return result;
    // Read within the transaction: the keys are those of the file now.
    Statement& select = cursor ? after : first;
    select.Bind(1, kPruneBatch);
    if (cursor) {
      select.Bind(2, cursor->offerId);
      select.Bind(3, cursor->run);
      select.Bind(4, cursor->country);
    }
    std::vector<Key> batch;
    while (select.Step()) {
      batch.push_back({ColumnText(select.Raw(), 0), sqlite3_column_int64(select.Raw(), 1), ColumnText(select.Raw(), 2)});
    }
    const bool read = select.Code() == SQLITE_DONE;
    if (!read) Fail(select.Code());
    select.Reset();
    std::int64_t deleted = 0;
    bool ok = read;
    for (const Key& key : batch) {
      if (!ok) break;
      if (!oldRuns.contains(key.run)) continue;
      remove.Bind(1, key.offerId);
      remove.Bind(2, key.run);
      remove.Bind(3, key.country);
      ok = Write(remove);
      deleted += ok ? sqlite3_changes(db_) : 0;
    }
    if (!ok || !Commit()) {
      RollBack();
      return result;
    }
    result.deleted += deleted;
    more = static_cast<std::int64_t>(batch.size()) == kPruneBatch;
    if (!batch.empty()) cursor = std::move(batch.back());
    if (more) std::this_thread::sleep_for(kPrunePause);
  }
  // Then the runs, whose observations are gone.
  Statement runs(db_, kDeleteRunsBefore);
  runs.Bind(1, timeUtc);
  if (!Write(runs)) return result;
  result.complete = true;
  return result;
}

bool HistoryDatabase::Compact() { return db_ != nullptr && Exec("VACUUM"); }

bool IsLastingHistoryFailure(HistoryFailure failure) {
  switch (failure) {
    case HistoryFailure::CannotOpen:
    case HistoryFailure::ReadOnly:
    case HistoryFailure::Corrupt:
    case HistoryFailure::NewerSchema:
    case HistoryFailure::NotOurs:
    case HistoryFailure::DiskFull:
      return true;
    case HistoryFailure::None:
    case HistoryFailure::Busy:
    case HistoryFailure::Other:
      break;
  }
  return false;
}

std::optional<std::vector<RunObservation>> HistoryDatabase::ObservationsByRun(std::string_view offerId) {
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_, kSelectOfferByRun.c_str());
  select.Bind(1, offerId);
  std::vector<RunObservation> rows;
  while (select.Step()) {
    sqlite3_stmt* row = select.Raw();
    rows.push_back({sqlite3_column_int64(row, 1),
                    {sqlite3_column_int64(row, 0), std::string(offerId), ColumnText(row, 2), ColumnText(row, 3),
                     ColumnText(row, 4), ColumnText(row, 5), ColumnText(row, 6)}});
  }
  if (select.Code() != SQLITE_DONE) {
    Fail(select.Code());
    return std::nullopt;
  }
  return rows;
}

std::optional<std::int64_t> HistoryDatabase::LastRunId() {
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_, kSelectLastRunId);
  if (!select.Step()) {
    Fail(select.Code());
    return std::nullopt;
  }
  return sqlite3_column_int64(select.Raw(), 0);
}

std::optional<std::vector<std::vector<HistoryDatabase::CountryCnyText>>> HistoryDatabase::DistinctCnyTexts(
    std::span<const std::string> offerIds, std::int64_t lastRun) {
  if (db_ == nullptr || !Exec("BEGIN")) return std::nullopt;
  std::vector<std::vector<CountryCnyText>> texts;
  texts.reserve(offerIds.size());
  Statement select(db_, kSelectDistinctCnyTexts);
  for (const std::string& offerId : offerIds) {
    select.Bind(1, offerId);
    select.Bind(2, lastRun);
    std::vector<CountryCnyText>& offer = texts.emplace_back();
    while (select.Step()) offer.push_back({ColumnText(select.Raw(), 0), ColumnText(select.Raw(), 1)});
    if (select.Code() != SQLITE_DONE) {
      Fail(select.Code());
      RollBack();
      return std::nullopt;
    }
    select.Reset();
  }
  Exec("COMMIT");
  return texts;
}

std::optional<std::vector<std::vector<HistoryDatabase::CountryCnyText>>> HistoryDatabase::LastRunCnyTexts(
    std::span<const std::string> offerIds, std::int64_t lastRun) {
  if (db_ == nullptr || !Exec("BEGIN")) return std::nullopt;
  std::vector<std::vector<CountryCnyText>> texts;
  texts.reserve(offerIds.size());
  Statement select(db_, kSelectLastRunCnyTexts);
  for (const std::string& offerId : offerIds) {
    select.Bind(1, offerId);
    select.Bind(2, lastRun);
    std::vector<CountryCnyText>& offer = texts.emplace_back();
    while (select.Step()) offer.push_back({ColumnText(select.Raw(), 0), ColumnText(select.Raw(), 1)});
    if (select.Code() != SQLITE_DONE) {
      Fail(select.Code());
      RollBack();
      return std::nullopt;
    }
    select.Reset();
  }
  Exec("COMMIT");
  return texts;
}

std::optional<std::vector<bool>> HistoryDatabase::AddWatches(std::span<const WatchEntry> entries) {
  if (db_ == nullptr || !Exec("BEGIN IMMEDIATE")) return std::nullopt;
  std::vector<bool> added;
  added.reserve(entries.size());
  Statement insert(db_, kInsertWatch);
  for (const WatchEntry& entry : entries) {
    insert.Bind(1, entry.offerId);
    insert.Bind(2, entry.name);
    insert.BindNumber(3, entry.targetCny);
    insert.Bind(4, entry.addedUtc);
    if (!Write(insert)) {
      RollBack();
      return std::nullopt;
    }
    added.push_back(sqlite3_changes(db_) > 0);
  }
  if (!Exec("COMMIT")) {
    RollBack();
    return std::nullopt;
  }
  return added;
}

std::optional<std::vector<bool>> HistoryDatabase::RemoveWatches(std::span<const std::string> offerIds) {
  if (db_ == nullptr || !Exec("BEGIN IMMEDIATE")) return std::nullopt;
  std::vector<bool> removed;
  removed.reserve(offerIds.size());
  Statement remove(db_, kDeleteWatch);
  for (const std::string& offerId : offerIds) {
    remove.Bind(1, offerId);
    if (!Write(remove)) {
      RollBack();
      return std::nullopt;
    }
    removed.push_back(sqlite3_changes(db_) > 0);
  }
  if (!Exec("COMMIT")) {
    RollBack();
    return std::nullopt;
  }
  return removed;
}

std::optional<std::vector<WatchEntry>> HistoryDatabase::WatchEntries() {
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_, kSelectWatches);
  std::vector<WatchEntry> entries;
  while (select.Step()) {
    sqlite3_stmt* row = select.Raw();
    WatchEntry& entry = entries.emplace_back();
    entry.offerId = ColumnText(row, 0);
    entry.name = ColumnText(row, 1);
    entry.targetCny = ColumnNumber(row, 2);
    entry.addedUtc = sqlite3_column_int64(row, 3);
    entry.lastCheckUtc = ColumnInteger(row, 4);
    entry.announcedCny = ColumnNumber(row, 5);
  }
  if (select.Code() != SQLITE_DONE) {
    Fail(select.Code());
    return std::nullopt;
  }
  return entries;
}

std::optional<bool> HistoryDatabase::SetWatchTarget(std::string_view offerId, std::optional<double> targetCny) {
  if (db_ == nullptr) return std::nullopt;
  Statement update(db_, kUpdateWatchTarget);
  update.Bind(1, offerId);
  update.BindNumber(2, targetCny);
  if (!Write(update)) return std::nullopt;
  return sqlite3_changes(db_) > 0;
}

bool HistoryDatabase::RecordWatchChecks(std::span<const WatchCheckRecord> checks) {
  if (db_ == nullptr || !Exec("BEGIN IMMEDIATE")) return false;
  Statement update(db_, kUpdateWatchCheck);
  for (const WatchCheckRecord& check : checks) {
    update.Bind(1, check.offerId);
    update.Bind(2, check.checkedUtc);
    update.BindNumber(3, check.announcedCny);
    if (!Write(update)) {
      RollBack();
      return false;
    }
  }
  if (!Exec("COMMIT")) {
    RollBack();
    return false;
  }
  return true;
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
    case HistoryFailure::NotOurs:
      return "数据库文件属于其他程序";
    case HistoryFailure::DiskFull:
      return "磁盘已满";
    case HistoryFailure::Other:
      break;
  }
  return "数据库出错";
}

}  // namespace qlm
