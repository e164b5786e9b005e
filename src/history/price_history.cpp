#include "history/price_history.h"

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

std::string ObservationKey(std::string_view offerId, int regionIndex) {
  std::string key(offerId);
  key += '\n';  // no offer id holds a line break, so offer and region cannot run together
  key += std::to_string(regionIndex);
  return key;
}

const RegionInfo& Region(int index) { return RegionTable()[static_cast<std::size_t>(index - 1)]; }

}  // namespace

CellHint PriceChangeHint(int row, int column, const PriceObservation& previous, const PriceObservation& now) {
  CellHint hint{row, column, std::nullopt, {}};
  hint.toolTip = std::string(kPreviousPricePrefix) + previous.priceText + " (" + FormatLocalDate(previous.timeUtc) + ")";
  const bool inCny = IsNumberText(previous.cnyText) && IsNumberText(now.cnyText);
  const double before = inCny ? TextToNumber(previous.cnyText) : TextToNumber(previous.priceText);
  const double after = inCny ? TextToNumber(now.cnyText) : TextToNumber(now.priceText);
  if (after < before) hint.colour = kCheaperColour;
  if (after > before) hint.colour = kDearerColour;
  return hint;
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

PriceHistory::~PriceHistory() = default;

bool PriceHistory::IsOff() const {
  std::lock_guard lock(mutex_);
  return off_;
}

std::int64_t PriceHistory::Now() const { return options_.clock ? options_.clock() : NowUtc(); }

HistoryDatabase* PriceHistory::Database() {
  if (off_) return nullptr;
  if (!db_) {
    HistoryOpenOptions open;
    open.busyTimeout = options_.busyTimeout;
    auto db = std::make_unique<HistoryDatabase>(DatabaseFile(), open);
    if (!db->IsOpen()) {
      TurnOff(db->Failure(), db->FailureMessage());
      return nullptr;
    }
    db_ = std::move(db);
  }
  return db_.get();
}

void PriceHistory::TurnOff(HistoryFailure failure, const std::string& message) {
  if (off_) return;
  off_ = true;
  db_.reset();
  pendingNotice_ = std::string(kHistoryOffNotice) + std::string(HistoryFailureText(failure));
  if (options_.offLog) options_.offLog("price history off: " + DatabaseFile().string() + ": " + message);
}

void PriceHistory::ShowPendingNotice(Toolkit& toolkit) {
  std::string notice;
  {
    std::lock_guard lock(mutex_);
    notice = std::exchange(pendingNotice_, std::string());
  }
  if (!notice.empty()) toolkit.SetText(kPriceLabel, notice);
}

void PriceHistory::RecordRun(const PriceRun& run, Toolkit& toolkit) {
  // The last price of each offer and region, in the order first filed.
  std::vector<PriceObservation> observations;
  std::unordered_map<std::string, std::size_t> positions;
  observations.reserve(run.filed.size());
  const std::int64_t now = Now();
  for (const FiledPrice& filed : run.filed) {
    if (filed.regionIndex < 1 || filed.regionIndex > kRegionCount) continue;
    const auto [at, added] = positions.try_emplace(ObservationKey(filed.offerId, filed.regionIndex), observations.size());
    if (!added) {
      observations[at->second].priceText = filed.priceText;
      continue;
    }
    const RegionInfo& region = Region(filed.regionIndex);
    PriceObservation row;
    row.timeUtc = now;
    row.offerId = filed.offerId;
    row.countryCode = std::string(region.countryCode);
    row.currency = std::string(region.currencyCode);
    row.priceText = filed.priceText;
    row.rateText = run.rateTexts[static_cast<std::size_t>(filed.regionIndex - 1)];
    observations.push_back(std::move(row));
  }
  for (PriceObservation& row : observations) row.cnyText = CnyText(row.priceText, TextToSingle(row.rateText));

  // The previous observation of each price shown in a written row, asked
  // before this run's are added.
  std::unordered_map<std::string, PriceObservation> previous;
  bool recorded = false;
  {
    std::lock_guard lock(mutex_);
    if (HistoryDatabase* db = Database()) {
      for (const std::string& offerId : run.rowOfferIds) {
        for (int k = 1; k <= kRegionCount; ++k) {
          std::string key = ObservationKey(offerId, k);
          if (!positions.contains(key) || previous.contains(key)) continue;
          if (const auto known = latest_.find(key); known != latest_.end()) {
            previous.emplace(std::move(key), known->second);
          } else if (std::optional<PriceObservation> last = db->LatestObservation(offerId, Region(k).countryCode)) {
            previous.emplace(std::move(key), std::move(*last));
          }
        }
        if (db->Failure() != HistoryFailure::None) break;
      }
      if (db->Failure() == HistoryFailure::None && db->RecordPrices(observations)) {
        recorded = true;
        if (latest_.size() + positions.size() > kLatestCacheLimit) latest_.clear();
        for (const auto& [key, at] : positions) latest_.insert_or_assign(key, observations[at]);
      } else {
        TurnOff(db->Failure(), db->FailureMessage());
      }
    }
  }
  ShowPendingNotice(toolkit);
  if (!recorded) return;

  // The rows may have moved since the cells were written (a sort after the
  // list came back): follow each offer to where it stands now.
  GameList& list = toolkit.List();
  const std::vector<std::string> column0 = list.ColumnTexts(0);
  std::vector<CellHint> hints;
  hints.reserve(run.rows.size() * kRegionCount);
  for (std::size_t i = 0; i < run.rows.size() && i < run.rowOfferIds.size(); ++i) {
    const std::string& offerId = run.rowOfferIds[i];
    int row = run.rows[i];
    if (row < 0 || static_cast<std::size_t>(row) >= column0.size() || column0[static_cast<std::size_t>(row)] != offerId) {
      row = list.FindRow(0, offerId);
      if (row < 0) continue;
    }
    for (const RegionInfo& region : RegionTable()) {
      const std::string key = ObservationKey(offerId, region.index);
      const auto last = previous.find(key);
      const auto current = positions.find(key);
      if (last != previous.end() && current != positions.end() &&
          last->second.priceText != observations[current->second].priceText) {
        hints.push_back(PriceChangeHint(row, region.column, last->second, observations[current->second]));
      } else {
        hints.push_back({row, region.column, std::nullopt, {}});
      }
    }
  }
  list.SetCellHints(hints);
}

void PriceHistory::RatesSaved(std::string_view providerItem, const std::array<std::string, kRegionCount>& rates,
                              Toolkit& toolkit) {
  RateSave save;
  save.timeUtc = Now();
  save.provider = RateProviderName(providerItem);
  save.rates = rates;
  {
    std::lock_guard rateLock(rateMutex_);
    rateSources_ = rates;
  }
  bool recorded = false;
  {
    std::lock_guard lock(mutex_);
    if (HistoryDatabase* db = Database()) {
      recorded = db->RecordRateSave(save);
      if (!recorded) TurnOff(db->Failure(), db->FailureMessage());
    }
  }
  ShowPendingNotice(toolkit);
  if (!recorded) return;
  const std::string toolTip = RateSaveToolTip(save);
  for (const RateBoxRow& box : RateBoxTable()) toolkit.SetToolTip(box.editBox, toolTip);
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
      if (!saves) TurnOff(db->Failure(), db->FailureMessage());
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
    toolkit.SetToolTip(RateBoxTable()[k].editBox, toolTip);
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
  if (typed && toolkit.ToolTip(box) != kTypedRateToolTip) toolkit.SetToolTip(box, kTypedRateToolTip);
  return true;
}

}  // namespace qlm
