#include "catalogue/game_list_fill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/offer_fields.h"
#include "support/ascii_text.h"
#include "support/json_document.h"
#include "support/number_text.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

constexpr int kWaitBetweenPhasesMs = 500;  // lets the window repaint between the phases

// Identifiers as the list's find compares column 0: ASCII letters without
// regard to case, every other byte as it is. An open-addressing set of views
// (into the document, or into the texts of rows that stood in the list
// before), so that an identifier costs no copy and one probe of a flat table.
class FoldedIdSet {
 public:
  explicit FoldedIdSet(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;  // at most half full
    slots_.resize(capacity);
    ids_.reserve(expected);
  }

  // False when an equal identifier is in the set already.
  bool Insert(std::string_view id) {
    if (2 * (ids_.size() + 1) > slots_.size()) Grow();
    const auto hash = static_cast<std::uint32_t>(Hash(id));
    Slot& slot = Probe(slots_, hash, id);
    if (slot.entry != 0) return false;
    ids_.push_back(id);
    slot = Slot{hash, static_cast<std::uint32_t>(ids_.size())};
    return true;
  }

 private:
  // Small slots, so that the table stays in the cache; the identifier is
  // compared only when the hashes agree.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // 1 + index into ids_; 0: free
  };

  static std::uint64_t Hash(std::string_view id) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : id) hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
    return hash ^ (hash >> 32);
  }
  static bool Equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (LowerAscii(a[k]) != LowerAscii(b[k])) return false;
    }
    return true;
  }
  // The slot holding an identifier equal to `id`, else the free slot where it goes.
  Slot& Probe(std::vector<Slot>& slots, std::uint32_t hash, std::string_view id) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots[at];
      if (slot.entry == 0 || (slot.hash == hash && Equal(ids_[slot.entry - 1], id))) return slot;
    }
  }
  void Grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.entry == 0) continue;
      std::size_t at = slot.hash & mask;
      while (bigger[at].entry != 0) at = (at + 1) & mask;
      bigger[at] = slot;
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> ids_;
};

// Writes rows and the progress caption to the window in coalesced steps.
class ListWriter {
 public:
  ListWriter(Toolkit& toolkit, const FillOptions& options)
      : toolkit_(toolkit), options_(options), lastRefresh_(Clock::now() - options.refreshInterval) {}

  void Progress(int visited, int total) {
    pendingVisited_ = visited;
    pendingTotal_ = total;
    captionPending_ = true;
    const auto now = Clock::now();
    if (now - lastRefresh_ >= options_.refreshInterval) {
      lastRefresh_ = now;
      Flush();  // the rows of the offers before this one
      ShowCaption();
    }
  }

  // The row to fill next, at the end of the batch; its cells are empty.
  RowTexts& NewRow() {
    if (batch_.empty()) batch_.reserve(static_cast<std::size_t>(std::max(1, options_.maxBatchRows)));
    // Full rows: the list can then take each one as it is.
    return batch_.emplace_back(kGameListColumns);
  }
  // Called when the row from NewRow is complete.
  void RowDone() {
    if (static_cast<int>(batch_.size()) >= std::max(1, options_.maxBatchRows)) Flush();
  }

  // The last caption of the phase, then every row still waiting.
  void Finish() {
    if (captionPending_) ShowCaption();
    Flush();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void ShowCaption() {
    toolkit_.SetText(kMainWindow, ProgressCaption(pendingVisited_, pendingTotal_));
    captionPending_ = false;
  }
  // The batch is handed over, so the window need not copy it and the Qt
  // list can insert it while the next batch is parsed.
  void Flush() {
    if (batch_.empty()) return;
    toolkit_.List().PostRows(std::exchange(batch_, {}));
  }

  Toolkit& toolkit_;
  const FillOptions& options_;
  Clock::time_point lastRefresh_;
  std::vector<RowTexts> batch_;  // rows waiting to be appended
  bool captionPending_ = false;
  int pendingVisited_ = 0;
  int pendingTotal_ = 0;
};

// The reader is tolerant, so a text cut short or any stray bytes still load
// as some document. Only a catalogue whose "offers" array was closed holds all
// of its offers; anything less must not pass for a (shorter or empty) list.
// An array's node takes the Array type only when its "]" is read.
bool HasClosedOffersArray(const JsonDocument& document) {
  JsonNodeType type = JsonNodeType::Raw;
  document.FindView("offers", &type);
  return type == JsonNodeType::Array;
}

}  // namespace

std::string ProgressCaption(int visited, int total) {
  const double share = total > 0 ? static_cast<double>(visited - 1) / static_cast<double>(total) * 100.0 : 0.0;
  std::string caption(kLoadingCaptionPrefix);
  caption += FormatG13(RoundHalfAway(share, 2));
  caption.push_back('%');
  return caption;
}

std::string FinalCaption(std::string_view captionBase, const TypeCounts& counts, std::string_view onSaleTotal) {
  std::string caption(captionBase);
  caption += "  -  游戏本体:" + std::to_string(counts[TypeCounter::BaseGame]);
  caption += " DLC:" + std::to_string(counts[TypeCounter::Dlc]);
  caption += " 同捆包:" + std::to_string(counts[TypeCounter::Bundle]);
  caption += " 内购:" + std::to_string(counts[TypeCounter::InGameCurrency]);
  caption += " 订阅:" + std::to_string(counts[TypeCounter::Subscription]);
  caption += " 正在打折:";
  caption += onSaleTotal;
  return caption;
}

std::string FreeOfferMessage(const std::vector<std::string>& titles) {
  std::string listed;
  for (const std::string& title : titles) {
    listed += "\r\n";
    listed += title;
  }
  return "当前本店招待游戏为:\r\n" + listed +
         "\r\n\r\n可通过括号内ID判断入库区域\r\n\r\n=================================\r\n\r\n类型说明: "
         "\r\n\r\nD: 当账户订阅Origin Access会员时可享受额外10%折扣\r\n\r\nG: 该游戏可以以礼物方式购买\r\n\r\nS: "
         "该游戏当前正在打折";
}

int CompareSortValues(const SortValue& first, const SortValue& second) {
  // A variant orders by alternative first (integers before texts), then by value.
  if (second > first) return 1;
  if (first > second) return -1;
  return 0;
}

std::vector<SortValue> OnSaleSortValues(const std::vector<std::string>& types) {
  std::vector<SortValue> values;
  values.reserve(types.size());
  for (const std::string& type : types) {
    values.emplace_back(std::int64_t{type.find('S') != std::string::npos ? kOnSaleSortValue : 0});
  }
  return values;
}

void SortOnSaleFirst(GameList& list) {
  list.SetSortValues(OnSaleSortValues(list.ColumnTexts(kColumnType)));
  list.SortRows(CompareSortValues);
}

bool ParseCatalogue(AppState& state, Toolkit& toolkit, const FillOptions& options) {
  JsonDocument document;
  const bool loaded = document.LoadText(state.catalogueText);
  // The document keeps its own copy; the text is not needed again, and with
  // a large catalogue two copies are a lot of memory.
  std::string().swap(state.catalogueText);
  if (!loaded || !HasClosedOffersArray(document)) {
    toolkit.ShowMessage(kParseFailureText, kParseFailureTitle);
    toolkit.EndProcess(0);
    return false;
  }

  const OnSalePathIndex onSale(state.OnSalePaths());
  GameList& list = toolkit.List();
  const std::int32_t total = document.MemberCount("offers");

  // Identifiers listed so far; rows that stood in the list before count too.
  const std::vector<std::string> earlierIds = list.ColumnTexts(kColumnOfferId);
  FoldedIdSet listedIds(earlierIds.size() + static_cast<std::size_t>(std::max(total, 0)));
  for (const std::string& id : earlierIds) listedIds.Insert(id);

  TypeCounts counted;
  ListWriter writer(toolkit, options);
  OfferPaths paths;
  for (std::int32_t i = 1; i <= total; ++i) {
    // The offer is found once; its fields are looked up below it, which
    // answers what the look-up of the whole path would.
    paths.SetOffer(i - 1);
    std::int32_t offerNode = 0;
    document.FindView(paths.Offer(), nullptr, &offerNode);
    const JsonAnchor offer = document.AnchorAt(offerNode);
    const auto field = [&](std::string_view relative) { return document.FindViewFrom(offer, relative); };

    // Qualification, then the skip rules, in this order.
    const std::string_view subType = field("gameDistributionSubType");
    const std::string_view itemName = field("itemName");
    if (!OfferQualifies(field("countries.isPurchasable"), itemName, subType)) continue;
    if (IsTrialSubType(subType)) continue;
    const std::string_view offerType = field("offerType");
    if (IsDemoOffer(offerType)) continue;
    const std::string_view offerId = field("offerId");
    if (!listedIds.Insert(offerId)) continue;

    writer.Progress(i, total);

    RowTexts& row = writer.NewRow();
    row[kColumnOfferId] = offerId;

    const OfferTypeInfo type = ClassifyOfferType(offerType);
    if (type.counter) ++counted.counts[static_cast<int>(*type.counter)];

    const std::string_view storePath = field("offerPath");
    WriteTypeText(row[kColumnType], type.name, field("countries.hasSubscriberDiscount") == "Y",
                  field("countries.giftable") == "Y", onSale.Contains(storePath));
    row[kColumnItemName] = itemName;
    // The name is read with its escapes decoded, so that "\u2122" or "\"" never
    // reaches the list as written.
    std::string& displayName = row[kColumnDisplayName];
    DecodedText(document, offer, "i18n.displayName", paths, "].i18n.displayName", displayName);
    CleanDisplayNameInPlace(displayName);
    row[kColumnOfferPath] = storePath;
    if (IsOnTheHouse(subType)) {
      // The item name in the box is read like the display name, escapes
      // decoded; the list's own column keeps the text as stored.
      std::string decodedItemName;
      DecodedText(document, offer, "itemName", paths, "].itemName", decodedItemName);
      state.AppendOnTheHouseTitle(displayName + " (" + decodedItemName + ")");
    }
    const std::string_view releaseDate = field("platforms[0].releaseDate");
    row[kColumnReleaseDate].assign(releaseDate.substr(0, releaseDate.find('T')));
    JoinLocales(document, offer, row[kColumnLanguages]);
    writer.RowDone();
  }
  writer.Finish();
  // The counters are only ever read once the list is complete.
  for (int k = 0; k < static_cast<int>(counted.counts.size()); ++k) {
    if (counted.counts[k] != 0) state.RaiseTypeCount(static_cast<TypeCounter>(k), counted.counts[k]);
  }
  return true;
}

bool FillGameList(AppState& state, Toolkit& toolkit, const FillOptions& options) {
  toolkit.Wait(kWaitBetweenPhasesMs);
  toolkit.SetText(kMainWindow, kParsingCaption);
  if (!ParseCatalogue(state, toolkit, options)) return false;
  toolkit.Wait(kWaitBetweenPhasesMs);

  GameList& list = toolkit.List();
  SortOnSaleFirst(list);
  if (list.RowCount() > 0) list.SelectRow(0);

  toolkit.SetText(kMainWindow, FinalCaption(state.captionBase, state.Counts(), state.OnSaleTotal()));
  toolkit.SetEnabled(kMainWindow, true);

  const std::vector<std::string> titles = state.OnTheHouseTitles();
  if (!titles.empty()) toolkit.ShowMessage(FreeOfferMessage(titles), kFreeOfferTitle);
  return true;
}

}  // namespace qlm
