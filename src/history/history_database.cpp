#include "history/history_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace qlm {
namespace {

// The schema as each version adds to it; step i takes a file from version i
// to version i + 1. Never change a step that has shipped: add one.
constexpr const char* kUpgradeSteps[] = {
    // 0 -> 1: the observations and the rate saves.
    "CREATE TABLE price_observation ("
    " time INTEGER NOT NULL, offer_id TEXT NOT NULL, country TEXT NOT NULL, currency TEXT NOT NULL,"
    " price TEXT NOT NULL, rate TEXT NOT NULL, cny TEXT NOT NULL);"
    "CREATE TABLE rate_save ("
    " time INTEGER NOT NULL, provider TEXT NOT NULL,"
    " rate01 TEXT NOT NULL, rate02 TEXT NOT NULL, rate03 TEXT NOT NULL, rate04 TEXT NOT NULL,"
    " rate05 TEXT NOT NULL, rate06 TEXT NOT NULL, rate07 TEXT NOT NULL, rate08 TEXT NOT NULL,"
    " rate09 TEXT NOT NULL, rate10 TEXT NOT NULL, rate11 TEXT NOT NULL, rate12 TEXT NOT NULL,"
    " rate13 TEXT NOT NULL, rate14 TEXT NOT NULL, rate15 TEXT NOT NULL, rate16 TEXT NOT NULL,"
    " rate17 TEXT NOT NULL, rate18 TEXT NOT NULL, rate19 TEXT NOT NULL, rate20 TEXT NOT NULL,"
    " rate21 TEXT NOT NULL, rate22 TEXT NOT NULL, rate23 TEXT NOT NULL, rate24 TEXT NOT NULL);",
    // 1 -> 2: the history of one offer (and its newest price in a region)
    // without a scan of the whole table. Time before country: a run's 24
    // prices of an offer then land side by side at the end of the offer's
    // range, so a run dirties a page or two per offer rather than one per
    // offer and region, however long the history grows.
    "CREATE INDEX price_observation_offer ON price_observation (offer_id, time, country);",
};
static_assert(std::size(kUpgradeSteps) == kHistorySchemaVersion);

constexpr const char* kInsertObservation =
    "INSERT INTO price_observation (time, offer_id, country, currency, price, rate, cny)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kInsertRateSave =
    "INSERT INTO rate_save VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    " ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)";
constexpr const char* kSelectOffer =
    "SELECT time, offer_id, country, currency, price, rate, cny FROM price_observation"
    " WHERE offer_id = ?1 ORDER BY time, rowid";
constexpr const char* kSelectOfferCountry =
    "SELECT time, offer_id, country, currency, price, rate, cny FROM price_observation"
    " WHERE offer_id = ?1 AND country = ?2 ORDER BY time, rowid";
// Both newest first in the index's own order, so no sort is needed.
constexpr const char* kSelectLatest =
    "SELECT time, offer_id, country, currency, price, rate, cny FROM price_observation"
    " WHERE offer_id = ?1 AND country = ?2 ORDER BY time DESC LIMIT 1";
constexpr const char* kSelectNewest =
    "SELECT time, offer_id, country, currency, price, rate, cny FROM price_observation"
    " WHERE offer_id = ?1 ORDER BY time DESC";
// How many of an offer's newest rows LatestObservations reads per region
// asked before it asks region by region: a few runs' worth.
constexpr std::size_t kNewestRowsPerRegion = 4;
constexpr const char* kSelectRateSaves = "SELECT * FROM rate_save ORDER BY time DESC, rowid DESC LIMIT ?1";
constexpr const char* kDeleteBefore = "DELETE FROM price_observation WHERE time < ?1";

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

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
  // Keep the pages a run touches in memory (up to 16 MiB) and read the file
  // through a mapping. Copy the log into the file every 8192 pages (32 MiB)
  // rather than every 1000: the pages that every run rewrites (the newest
  // of each offer) are then copied once for many runs.
  if (!Exec("PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384; PRAGMA mmap_size=268435456;"
            " PRAGMA wal_autocheckpoint=8192")) {
    Close();
    return;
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
  latest_.reset();
  newest_.reset();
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
    if (!Exec(kUpgradeSteps[step])) return false;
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

bool HistoryDatabase::RecordPrices(std::span<const PriceObservation> observations) {
  if (db_ == nullptr) return false;
  if (!Exec("BEGIN IMMEDIATE")) return false;
  {
    Statement insert(db_, kInsertObservation);
    for (const PriceObservation& row : observations) {
      insert.Bind(1, row.timeUtc);
      insert.Bind(2, row.offerId);
      insert.Bind(3, row.countryCode);
      insert.Bind(4, row.currency);
      insert.Bind(5, row.priceText);
      insert.Bind(6, row.rateText);
      insert.Bind(7, row.cnyText);
      insert.Step();
      if (insert.Code() != SQLITE_DONE) {
        Fail(insert.Code());
        Exec("ROLLBACK");
        return false;
      }
      insert.Reset();
    }
  }
  if (!Exec("COMMIT")) {
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

bool HistoryDatabase::RecordRateSave(const RateSave& save) {
  if (db_ == nullptr) return false;
  Statement insert(db_, kInsertRateSave);
  insert.Bind(1, save.timeUtc);
  insert.Bind(2, save.provider);
  for (std::size_t k = 0; k < save.rates.size(); ++k) insert.Bind(static_cast<int>(k) + 3, save.rates[k]);
  insert.Step();
  return insert.Code() == SQLITE_DONE || Fail(insert.Code());
}

std::optional<std::vector<PriceObservation>> HistoryDatabase::Observations(std::string_view offerId,
                                                                           std::optional<std::string_view> countryCode) {
  if (db_ == nullptr) return std::nullopt;
  Statement select(db_, countryCode ? kSelectOfferCountry : kSelectOffer);
  select.Bind(1, offerId);
  if (countryCode) select.Bind(2, *countryCode);
  std::vector<PriceObservation> rows;
  while (select.Step()) rows.push_back(ReadObservation(select.Raw()));
  if (select.Code() != SQLITE_DONE) {
    Fail(select.Code());
    return std::nullopt;
  }
  return rows;
}

std::optional<PriceObservation> HistoryDatabase::LatestObservation(std::string_view offerId,
                                                                   std::string_view countryCode) {
  if (db_ == nullptr) return std::nullopt;
  // Asked once per offer and region after every query run: prepared once.
  if (!latest_) latest_ = std::make_unique<Statement>(db_, kSelectLatest);
  Statement& select = *latest_;
  select.Reset();
  select.Bind(1, offerId);
  select.Bind(2, countryCode);
  std::optional<PriceObservation> found;
  if (select.Step()) found = ReadObservation(select.Raw());
  if (!select.Ok()) Fail(select.Code());
  select.Reset();  // ends the read, so the connection holds no snapshot
  return found;
}

std::optional<std::vector<std::optional<PriceObservation>>> HistoryDatabase::LatestObservations(
    std::string_view offerId, std::span<const std::string_view> countryCodes) {
  if (db_ == nullptr) return std::nullopt;
  std::vector<std::optional<PriceObservation>> found(countryCodes.size());
  std::size_t missing = countryCodes.size();
  {
    if (!newest_) newest_ = std::make_unique<Statement>(db_, kSelectNewest);
    Statement& select = *newest_;
    select.Reset();
    select.Bind(1, offerId);
    // The offer's last runs usually hold every region asked.
    for (std::size_t read = 0; missing > 0 && read < kNewestRowsPerRegion * countryCodes.size() && select.Step(); ++read) {
      const auto* country = reinterpret_cast<const char*>(sqlite3_column_text(select.Raw(), 2));
      const std::string_view code = country ? country : "";
      for (std::size_t i = 0; i < countryCodes.size(); ++i) {
        if (!found[i] && countryCodes[i] == code) {
          found[i] = ReadObservation(select.Raw());
          --missing;
          break;
        }
      }
    }
    const bool failed = !select.Ok();
    if (failed) Fail(select.Code());
    select.Reset();
    if (failed) return std::nullopt;
  }
  // A region the last runs did not answer.
  for (std::size_t i = 0; i < countryCodes.size() && missing > 0; ++i) {
    if (found[i]) continue;
    found[i] = LatestObservation(offerId, countryCodes[i]);
    if (failure_ != HistoryFailure::None) return std::nullopt;
  }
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
  Statement remove(db_, kDeleteBefore);
  remove.Bind(1, timeUtc);
  remove.Step();
  if (remove.Code() != SQLITE_DONE) {
    Fail(remove.Code());
    return std::nullopt;
  }
  const std::int64_t deleted = sqlite3_changes64(db_);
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
