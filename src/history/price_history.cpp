#include "history/price_history.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "prices/cny_text.h"
#include "support/number_text.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

// Whether a CNY text holds a number: CnyText writes digits (with a sign) or
// kNoRateText, which is none.
bool IsNumberText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

const RegionInfo& Region(int index) { return RegionTable()[static_cast<std::size_t>(index - 1)]; }

}  // namespace

namespace {

// A changed cell's mark, with the previous observation's local date already
// written (a run's marks mostly share one previous time).
CellHint ChangeHint(int row, int column, std::string_view previousPrice, std::string_view previousCny,
                    std::string_view previousDate, const PriceObservation& now) {
  CellHint hint{row, column, std::nullopt, {}};
  hint.toolTip.reserve(kPreviousPricePrefix.size() + previousPrice.size() + previousDate.size() + 3);
  hint.toolTip.append(kPreviousPricePrefix).append(previousPrice).append(" (").append(previousDate).append(")");
  const bool inCny = IsNumberText(previousCny) && IsNumberText(now.cnyText);
  const double before = inCny ? TextToNumber(previousCny) : TextToNumber(previousPrice);
  const double after = inCny ? TextToNumber(now.cnyText) : TextToNumber(now.priceText);
  if (after < before) {
    hint.colour = kCheaperColour;
    hint.trend = CellTrend::Down;
  }
  if (after > before) {
    hint.colour = kDearerColour;
    hint.trend = CellTrend::Up;
  }
  return hint;
}

}  // namespace

CellHint PriceChangeHint(int row, int column, const PriceObservation& previous, const PriceObservation& now) {
  return ChangeHint(row, column, previous.priceText, previous.cnyText, FormatLocalDate(previous.timeUtc), now);
}

std::string RateProviderName(std::string_view providerItem) {
  // The items read "汇率接口:123CHA"; a full-width colon is taken as well.
  for (std::string_view colon : {std::string_view(":"), std::string_view("：")}) {
    if (const std::size_t at = providerItem.rfind(colon); at != std::string_view::npos) {
      return std::string(providerItem.substr(at + colon.size()));
    }
  }
  return std::string(providerItem);
}

std::string RateSaveToolTip(const RateSave& save) { return save.provider + ", " + FormatLocalMinute(save.timeUtc); }

PriceHistory::PriceHistory(std::filesystem::path dataFolder, PriceHistoryOptions options)
    : dataFolder_(std::move(dataFolder)), options_(std::move(options)) {}

PriceHistory::~PriceHistory() {
  if (Flush(options_.closeWait)) return;
  std::lock_guard lock(mutex_);
  SavePendingInMemory();
  if (!pending_.empty() && options_.offLog) {
    options_.offLog("price history: " + DatabaseFile().string() + ": " + std::to_string(pendingCount_) +
                    " prices kept in memory could be neither written nor kept beside it, and are lost: " +
                    deferredReason_);
  }
}

RunKept PriceHistory::LastKept() const {
  std::lock_guard lock(mutex_);
  return lastKept_;
}

std::filesystem::path PriceHistory::LastPendingFile() const {
  std::lock_guard lock(mutex_);
  return lastPendingFile_;
}

bool PriceHistory::IsOff() const {
  std::lock_guard lock(mutex_);
  return off_;
}

std::size_t PriceHistory::PendingCount() const {
  std::lock_guard lock(mutex_);
  return pendingCount_;
}

bool PriceHistory::Flush(std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  if (off_ || pending_.empty()) return pending_.empty();
  HistoryDatabase* db = Database(wait);
  if (db == nullptr) return false;
  db->SetBusyTimeout(wait);
  const bool written = db->BeginRun() && AddPending(*db) && db->Commit();
  db->SetBusyTimeout(options_.busyTimeout);
  if (written) {
    Written(*db);
  } else {
    Failed();
  }
  return written;
}

void PriceHistory::Keep(PendingWrite write) {
  std::string error;
  if (const std::optional<std::filesystem::path> file = SavePendingWrite(PendingFolderOf(DatabaseFile()), write, &error)) {
    lastKept_ = RunKept::Waiting;
    lastPendingFile_ = *file;
    if (options_.offLog) {
      options_.offLog("price history: " + DatabaseFile().string() + ": " + deferredReason_ + "; this " +
                      (write.prices.empty() ? "rate save" : "run") + " waits in " + file->string() +
                      " and is added by the next program that writes the history");
    }
    if (!deferredNoted_ && !off_) {
      deferredNoted_ = true;
      pendingNotice_ = std::string(kHistoryWaitNotice) + file->parent_path().string();
    }
    return;
  }
  lastKept_ = RunKept::NotKept;
  lastPendingFile_.clear();
  if (off_) {
    if (options_.offLog) {
      options_.offLog("price history off: " + error + "; this " + (write.prices.empty() ? "rate save" : "run") +
                      " is not kept");
    }
    return;
  }
  if (pending_.empty() && options_.offLog) {
    options_.offLog("price history: " + DatabaseFile().string() + ": " + deferredReason_ + "; " + error +
                    ", so it is kept in memory until this program can write the history");
  }
  pendingCount_ += write.prices.size() + (write.rates ? kRegionCount : 0);
  pending_.push_back(std::move(write));
  std::size_t dropped = 0;
  while (pendingCount_ > kMaxPendingObservations && !pending_.empty()) {
    const std::size_t count = pending_.front().prices.size() + (pending_.front().rates ? kRegionCount : 0);
    dropped += count;
    pendingCount_ -= count;
    pending_.pop_front();
  }
  if (dropped > 0 && options_.offLog) {
    options_.offLog("price history: " + DatabaseFile().string() + ": still not writable; the " +
                    std::to_string(dropped) + " oldest prices kept in memory are dropped");
  }
}

void PriceHistory::SavePendingInMemory() {
  while (!pending_.empty()) {
    if (!SavePendingWrite(PendingFolderOf(DatabaseFile()), pending_.front())) return;
    pendingCount_ -= pending_.front().prices.size() + (pending_.front().rates ? kRegionCount : 0);
    pending_.pop_front();
  }
}

bool PriceHistory::AddPending(HistoryDatabase& db) {
  // The runs waiting on disk are older than those in memory, which only
  // wait because no file could take them.
  if (!db.AddPendingWrites()) return false;
  for (const PendingWrite& write : pending_) {
    if (!write.prices.empty() && !db.AddPrices(write.prices)) return false;
    if (write.rates && !db.AddRateSave(*write.rates)) return false;
  }
  return true;
}

void PriceHistory::Written(HistoryDatabase& db) {
  pending_.clear();
  pendingCount_ = 0;
  deferredNoted_ = false;
  lastKept_ = RunKept::Written;
  lastPendingFile_.clear();
  TellMerged(db);
}

void PriceHistory::TellMerged(HistoryDatabase& db) {
  if (!options_.offLog) return;
  for (const std::string& problem : db.TakePendingProblems()) options_.offLog("price history: " + problem);
  if (const std::size_t merged = db.MergedPendingCount(); merged > 0) {
    options_.offLog("price history: " + DatabaseFile().string() + ": added " + std::to_string(merged) +
                    (merged == 1 ? " run that waited in " : " runs that waited in ") +
                    PendingFolderOf(DatabaseFile()).string());
  }
}

void PriceHistory::NoteDeferred(const std::string& message) { deferredReason_ = message; }

HistoryDatabase* PriceHistory::Failed() {
  if (!db_) return nullptr;
  const HistoryFailure failure = db_->Failure();
  if (IsLastingHistoryFailure(failure)) {
    TurnOff(failure, db_->FailureMessage());
    return nullptr;
  }
  NoteDeferred(db_->FailureMessage());
  // A lock passes by itself; after anything else the file is opened afresh.
  if (failure != HistoryFailure::Busy) db_.reset();
  return db_.get();
}

std::int64_t PriceHistory::Now() const { return options_.clock ? options_.clock() : NowUtc(); }

HistoryDatabase* PriceHistory::Database(std::chrono::milliseconds busyTimeout) {
  if (off_) return nullptr;
  if (!db_) {
    HistoryOpenOptions open;
    open.busyTimeout = busyTimeout;
    open.maxPageCount = options_.maxPageCount;
    open.waitingForLock = options_.waitingForLock;
    // The connection stays open for the program's life: a query run never
    // waits for the log to be copied into the file.
    open.checkpointInBackground = true;
    auto db = std::make_unique<HistoryDatabase>(DatabaseFile(), open);
    if (!db->IsOpen()) {
      if (IsLastingHistoryFailure(db->Failure())) {
        TurnOff(db->Failure(), db->FailureMessage());
      } else {
        NoteDeferred(db->FailureMessage());
      }
      return nullptr;
    }
    db->SetBusyTimeout(options_.busyTimeout);
    TellMerged(*db);
    db_ = std::move(db);
  }
  return db_.get();
}

std::vector<PriceObservation> PriceHistory::ObservationsIfIdle(std::string_view offerId) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || off_ || !db_) return {};
  std::optional<std::vector<PriceObservation>> observations = db_->Observations(offerId);
  return observations ? std::move(*observations) : std::vector<PriceObservation>{};
}

void PriceHistory::TurnOff(HistoryFailure failure, std::string message) {
  if (off_) return;
  off_ = true;
  db_.reset();  // `failure` and `message` are copies, still good
  pendingNotice_ = std::string(kHistoryOffNotice) + std::string(HistoryFailureText(failure));
  deferredReason_ = message;
  if (options_.offLog) options_.offLog("price history off: " + DatabaseFile().string() + ": " + message);
  SavePendingInMemory();
  if (!pending_.empty() && options_.offLog) {
    options_.offLog("price history off: " + std::to_string(pendingCount_) +
                    " prices kept in memory until the file could be written could not be kept beside it and are lost");
  }
  pending_.clear();
  pendingCount_ = 0;
}

void PriceHistory::ShowPendingNotice(Toolkit& toolkit) {
  std::string notice;
  {
    std::lock_guard lock(mutex_);
    notice = std::exchange(pendingNotice_, std::string());
  }
  // A box of its own: the label "price" holds the ranking or the end of a
  // rate fetch, which the notice must not replace.
  if (!notice.empty() && options_.noticeInWindow) toolkit.ShowMessage(notice, kHistoryOffTitle);
}

RunKept PriceHistory::RecordRun(const PriceRun& run, Toolkit& toolkit) { return Record(run, &toolkit); }

RunKept PriceHistory::RecordRun(const PriceRun& run) { return Record(run, nullptr); }

RunKept PriceHistory::Record(const PriceRun& run, Toolkit* toolkit) {
  // Runs one at a time; the buffers below are reused from run to run, so a
  // run of 7,200 prices does not fault in fresh pages for them each time.
  std::lock_guard runLock(runMutex_);
  RunBuffers& buffers = runBuffers_;

  // The offers of the run, each with a number, and per offer and region
  // (a slot) the last price the run filed there.
  std::unordered_map<std::string_view, std::size_t> offerNumbers;
  std::vector<std::string_view> offers;
  std::vector<std::ptrdiff_t>& positions = buffers.positions;
  positions.clear();
  for (std::size_t i = 0; i < run.filed.size(); ++i) {
    const FiledPrice& filed = run.filed[i];
    if (filed.regionIndex < 1 || filed.regionIndex > kRegionCount) continue;
    const auto [at, added] = offerNumbers.try_emplace(filed.offerId, offers.size());
    if (added) {
      offers.push_back(filed.offerId);
      positions.resize(offers.size() * kRegionCount, -1);
    }
    positions[at->second * kRegionCount + static_cast<std::size_t>(filed.regionIndex - 1)] = static_cast<std::ptrdiff_t>(i);
  }
  // The observations, offer by offer, regions in order within each. The
  // slots now point at them.
  const std::int64_t now = Now();
  std::vector<PriceObservation>& observations = buffers.observations;
  observations.reserve(run.filed.size());
  std::size_t count = 0;
  for (std::size_t slot = 0; slot < positions.size(); ++slot) {
    if (positions[slot] < 0) continue;
    const FiledPrice& filed = run.filed[static_cast<std::size_t>(positions[slot])];
    const RegionInfo& region = Region(filed.regionIndex);
    if (count == observations.size()) observations.emplace_back();
    PriceObservation& row = observations[count];
    row.timeUtc = now;
    row.offerId = filed.offerId;
    row.countryCode = region.countryCode;
    row.currency = region.currencyCode;
    row.priceText = filed.priceText;
    // As the run converted it: the history keeps what the cells showed.
    row.rateText = filed.rateText;
    row.cnyText = filed.cnyText;
    positions[slot] = static_cast<std::ptrdiff_t>(count++);
  }
  const std::span<const PriceObservation> keptPrices(observations.data(), count);
  auto observationAt = [&](std::size_t offer, std::size_t k) -> const PriceObservation* {
    const std::size_t slot = offer * kRegionCount + k;
    return slot < positions.size() && positions[slot] >= 0 ? &keptPrices[static_cast<std::size_t>(positions[slot])] : nullptr;
  };

  // The previous price of each price shown in a written row, asked before
  // this run's are added: from memory, else from the file, an offer at once.
  std::vector<std::optional<PreviousPrice>>& previous = buffers.previous;
  previous.assign(positions.size(), std::nullopt);
  bool runKept = false;  // in the file, or in memory until it can be written
  RunKept outcome = RunKept::NotKept;
  {
    std::lock_guard lock(mutex_);
    HistoryDatabase* db = Database();
    // The write lock first: the previous prices read below and the run
    // written after them are then one snapshot. Without it (a lock held
    // elsewhere) the file can still be read. The runs that waited go in
    // first, so that they are this run's previous prices where they are
    // the latest.
    const bool began = db != nullptr && db->BeginRun() && AddPending(*db);
    if (db != nullptr && !began) db = Failed();
    std::vector<std::string_view> countries;
    std::vector<std::size_t> asked;
    for (const std::string& offerId : run.rowOfferIds) {
      if (off_) break;
      const auto number = offerNumbers.find(offerId);
      if (number == offerNumbers.end()) continue;
      const std::size_t offer = number->second;
      auto& known = latest_[offerId];
      countries.clear();
      asked.clear();
      for (std::size_t k = 0; k < kRegionCount; ++k) {
        if (observationAt(offer, k) == nullptr || previous[offer * kRegionCount + k]) continue;
        if (known[k]) {
          previous[offer * kRegionCount + k] = known[k];
        } else {
          countries.push_back(RegionTable()[k].countryCode);
          asked.push_back(k);
        }
      }
      if (countries.empty() || db == nullptr) continue;
      const auto last = db->LatestObservations(offerId, countries);
      if (!last) {
        db = Failed();
        continue;
      }
      for (std::size_t i = 0; i < asked.size(); ++i) {
        if ((*last)[i]) previous[offer * kRegionCount + asked[i]] = PreviousPrice{(*last)[i]->timeUtc, (*last)[i]->priceText, (*last)[i]->cnyText};
      }
    }
    // What earlier runs could not write went first, in one transaction with this run.
    if (!off_ && began && db != nullptr && db->InTransaction() && db->AddPrices(keptPrices) && db->Commit()) {
      Written(*db);
    } else if (!keptPrices.empty()) {
      if (!off_ && began && db != nullptr) Failed();
      Keep({std::vector<PriceObservation>(keptPrices.begin(), keptPrices.end()), std::nullopt});
    } else {
      lastKept_ = off_ ? RunKept::NotKept : RunKept::Written;  // nothing to keep
    }
    outcome = lastKept_;
    if (!off_) {
      runKept = true;
      // The cache holds what memory keeps for the file too, so it is not
      // dropped while anything waits to be written.
      if (pending_.empty() && latest_.size() + offers.size() > kLatestCacheLimit) latest_.clear();
      for (std::size_t offer = 0; offer < offers.size(); ++offer) {
        auto& known = latest_[std::string(offers[offer])];
        for (std::size_t k = 0; k < kRegionCount; ++k) {
          if (const PriceObservation* now = observationAt(offer, k)) known[k] = PreviousPrice{now->timeUtc, now->priceText, now->cnyText};
        }
      }
    }
  }
  if (toolkit == nullptr) return outcome;
  ShowPendingNotice(*toolkit);
  if (!runKept) return outcome;

  // The rows may have moved since the cells were written (a sort after the
  // list came back): follow each offer to where it stands now.
  GameList& list = toolkit->List();
  const std::vector<std::string> column0 = list.ColumnTexts(kColumnOfferId);
  std::vector<CellHint>& hints = buffers.hints;
  hints.clear();
  std::int64_t datedTime = 0;
  std::string dateText;
  for (std::size_t i = 0; i < run.rows.size() && i < run.rowOfferIds.size(); ++i) {
    const std::string& offerId = run.rowOfferIds[i];
    int row = run.rows[i];
    if (row < 0 || static_cast<std::size_t>(row) >= column0.size() || column0[static_cast<std::size_t>(row)] != offerId) {
      row = list.FindRow(kColumnOfferId, offerId);
      if (row < 0) continue;
    }
    const auto number = offerNumbers.find(offerId);
    for (const RegionInfo& region : RegionTable()) {
      const auto k = static_cast<std::size_t>(region.index - 1);
      const PriceObservation* now = number != offerNumbers.end() ? observationAt(number->second, k) : nullptr;
      const std::optional<PreviousPrice>* last = now != nullptr ? &previous[number->second * kRegionCount + k] : nullptr;
      if (now != nullptr && *last && (*last)->priceText != now->priceText) {
        if (dateText.empty() || datedTime != (*last)->timeUtc) {
          datedTime = (*last)->timeUtc;
          dateText = FormatLocalDate(datedTime);
        }
        hints.push_back(ChangeHint(row, PriceColumn(region.index), (*last)->priceText, (*last)->cnyText, dateText, *now));
      } else if (now != nullptr) {
        hints.push_back({row, PriceColumn(region.index), std::nullopt, {}});
      }
      // A region this run filed nothing for (it failed, or the run was
      // stopped before it) still shows the price its mark was made for:
      // the mark stays.
    }
  }
  list.SetCellHints(hints);
  return outcome;
}

void PriceHistory::RatesSaved(std::string_view providerItem, const std::array<std::string, kRegionCount>& rates,
                              Toolkit& toolkit) {
  const std::optional<RateSave> save = RecordRateSave(providerItem, rates);
  ShowPendingNotice(toolkit);
  if (!save) return;
  const std::string toolTip = RateSaveToolTip(*save);
  for (std::size_t k = 0; k < rates.size(); ++k) {
    if (!rates[k].empty()) ShowProvenance(toolkit, k, toolTip);
  }
}

std::optional<RateSave> PriceHistory::RecordRateSave(std::string_view providerItem,
                                                     const std::array<std::string, kRegionCount>& rates) {
  RateSave save;
  save.timeUtc = Now();
  save.provider = RateProviderName(providerItem);
  save.rates = rates;
  {
    // A currency the fetch did not get ("") keeps the box it had, and so
    // what its tooltip describes.
    std::lock_guard rateLock(rateMutex_);
    for (std::size_t k = 0; k < rates.size(); ++k) {
      if (!rates[k].empty()) rateSources_[k] = rates[k];
    }
  }
  bool kept = false;  // in the file, or in memory until it can be written
  {
    std::lock_guard lock(mutex_);
    HistoryDatabase* db = Database();
    if (db != nullptr && db->BeginRun() && AddPending(*db) && db->AddRateSave(save) && db->Commit()) {
      Written(*db);
    } else {
      if (db != nullptr) Failed();
      Keep({{}, save});
    }
    kept = lastKept_ != RunKept::NotKept || !off_;
  }
  if (!kept) return std::nullopt;
  return save;
}

void PriceHistory::ShowProvenance(Toolkit& toolkit, std::size_t k, const std::string& provenance) {
  {
    std::lock_guard rateLock(rateMutex_);
    provenance_[k] = provenance;
  }
  toolkit.SetToolTip(RateBoxTable()[k].editBox, provenance);
}

std::array<std::string, kRegionCount> PriceHistory::RateProvenance() const {
  std::lock_guard rateLock(rateMutex_);
  return provenance_;
}

void PriceHistory::ShowRateProvenance(Toolkit& toolkit) {
  std::array<std::string, kRegionCount> texts;
  for (std::size_t k = 0; k < texts.size(); ++k) texts[k] = toolkit.Text(RateBoxTable()[k].editBox);
  {
    std::lock_guard rateLock(rateMutex_);
    rateSources_ = texts;
  }
  std::optional<std::vector<RateSave>> saves;
  {
    std::lock_guard lock(mutex_);
    if (HistoryDatabase* db = Database()) {
      saves = db->LatestRateSaves(kRateSavesSearched);
      if (!saves) Failed();
    }
  }
  ShowPendingNotice(toolkit);
  if (!saves) return;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    std::string toolTip;
    for (const RateSave& save : *saves) {
      if (!texts[k].empty() && save.rates[k] == texts[k]) {
        toolTip = RateSaveToolTip(save);
        break;
      }
    }
    ShowProvenance(toolkit, k, toolTip);
  }
}

bool PriceHistory::OnRateBoxEdited(Toolkit& toolkit, std::string_view box) {
  const auto& boxes = RateBoxTable();
  std::size_t k = 0;
  while (k < boxes.size() && boxes[k].editBox != box) ++k;
  if (k == boxes.size()) return false;
  const std::string text = toolkit.Text(box);
  bool typed = false;
  {
    std::lock_guard rateLock(rateMutex_);
    typed = text != rateSources_[k];
  }
  if (typed && toolkit.ToolTip(box) != kTypedRateToolTip) ShowProvenance(toolkit, k, std::string(kTypedRateToolTip));
  return true;
}

}  // namespace qlm
