#include "catalogue/game_list_fill.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "window/window_layout.h"
#include "support/json_document.h"
#include "support/number_text.h"
#include "support/text_stream_decoder.h"

namespace qlm {
namespace {

constexpr int kWaitBetweenPhasesMs = 500;  // lets the window repaint between the phases

// Column 30 is the last one written while loading; a row's texts stop there.
constexpr std::size_t kLoadedColumns = kColumnLanguages + 1;

char FoldAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
    for (const char c : id) hash = (hash ^ static_cast<unsigned char>(FoldAsciiLetter(c))) * 1099511628211ull;
    return hash ^ (hash >> 32);
  }
  static bool Equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (FoldAsciiLetter(a[k]) != FoldAsciiLetter(b[k])) return false;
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

bool StartsWithIgnoringAsciiCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (FoldAsciiLetter(text[at + k]) != FoldAsciiLetter(word[k])) return false;
  }
  return true;
}

void RemoveAll(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

// The absolute path of one offer, "offers[" + index + "]", and of its fields
// for the rare look-ups that need one spelled out.
class OfferPaths {
 public:
  void SetOffer(std::int32_t index) {
    path_.assign("offers[");
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    path_.append(digits, end);
    stem_ = path_.size();
  }
  std::string_view Offer() {
    path_.resize(stem_);
    path_.push_back(']');
    return path_;
  }
  std::string_view Field(std::string_view suffix) {
    path_.resize(stem_);
    path_.append(suffix);
    return path_;
  }

 private:
  std::string path_;
  std::size_t stem_ = 0;
};

// GetText with decoding into `out`, without a second look-up, and without
// the decoding pass for the common string that holds no escape. The rare
// other types go through GetText with the offer's absolute path.
void DecodedText(const JsonDocument& document, const JsonAnchor& offer, std::string_view relativePath,
                 OfferPaths& paths, std::string_view absoluteSuffix, std::string& out) {
  JsonNodeType type = JsonNodeType::Raw;
  const std::string_view raw = document.FindViewFrom(offer, relativePath, &type);
  if (type != JsonNodeType::String) {
    out = document.GetText(paths.Field(absoluteSuffix), nullptr, nullptr, /*decode=*/true);
  } else if (raw.find('\\') == std::string_view::npos) {
    out.assign(raw);
  } else {
    out = UnescapeText(raw);
  }
}

// MemberCount from a container's stored value ("[ n ]" or "{ n }"), for a
// node already found: 0 for anything but an object or an array.
std::int32_t ContainerSize(std::string_view summary, JsonNodeType type) {
  if ((type != JsonNodeType::Array && type != JsonNodeType::Object) || summary.size() < 4) return 0;
  std::int32_t count = 0;
  std::from_chars(summary.data() + 2, summary.data() + summary.size() - 2, count);
  return count;
}

// Appends to `joined` the offer's locales 0 to m - 1 with "," between them, m
// being the member count of its "softwareLocales". Elements that are plain
// values follow their array node directly in the document's node list, so
// they are read from there, which costs far less than a look-up from the
// root each; an element that is not where it should be is looked up by path.
void JoinLocales(const JsonDocument& document, const JsonAnchor& offer, std::string& joined) {
  std::int32_t arrayNode = 0;
  JsonNodeType type = JsonNodeType::Raw;
  const std::string_view summary = document.FindViewFrom(offer, "softwareLocales", &type, &arrayNode);
  const std::int32_t count = ContainerSize(summary, type);
  if (count <= 0) return;
  const std::int32_t elementDepth = document.NodeAt(arrayNode).depth + 1;
  char name[16];
  for (std::int32_t j = 0; j < count; ++j) {
    if (j > 0) joined.push_back(',');
    const JsonNode node = document.NodeAt(arrayNode + 1 + j);
    name[0] = '[';
    char* end = std::to_chars(name + 1, name + sizeof name - 1, j).ptr;
    *end++ = ']';
    const std::string_view element(name, static_cast<std::size_t>(end - name));
    if (node.depth == elementDepth && node.name == element) {
      joined += node.value;
    } else {
      joined += document.FindViewFrom(arrayNode, element);
    }
  }
}

// TypeText written into a row's cell, whose storage is used again.
void WriteTypeText(std::string& text, std::string_view typeName, bool subscriberDiscount, bool giftable, bool onSale) {
  text.assign(typeName);
  text.push_back('(');
  if (subscriberDiscount) text.push_back('D');
  if (giftable) text.push_back('G');
  if (onSale) text.push_back('S');
  text.push_back(')');
  // Without a marker the parentheses go: every "()" is removed.
  for (auto at = text.find("()"); at != std::string::npos; at = text.find("()", at)) text.erase(at, 2);
}

// CleanDisplayName on a decoded name held in `name`, in place where it can.
void CleanDisplayNameInPlace(std::string& name) {
  // Plain ASCII without a zero byte comes out of DecodeUtf8 as it went in.
  const bool plain =
      std::all_of(name.begin(), name.end(), [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; });
  if (!plain) name = DecodeUtf8(name);
  RemoveAll(name, '?');
  // "amp;" goes in one pass over the text, as a replace-all does.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < name.size();) {
    if (StartsWithIgnoringAsciiCase(name, i, "amp;")) {
      i += 4;
    } else {
      name[kept++] = name[i++];
    }
  }
  name.resize(kept);
}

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

  // The row to fill next, at the end of the batch; its cells are empty. Rows
  // are kept between batches so that their texts' storage is used again.
  RowTexts& NewRow() {
    if (used_ == batch_.size()) batch_.emplace_back(kLoadedColumns);
    RowTexts& row = batch_[used_++];
    // Only these cells are ever written while loading; the others stay empty.
    for (const int column : {kColumnOfferId, kColumnType, kColumnItemName, kColumnDisplayName, kColumnOfferPath,
                             kColumnReleaseDate, kColumnLanguages}) {
      row[static_cast<std::size_t>(column)].clear();
    }
    return row;
  }
  // Called when the row from NewRow is complete.
  void RowDone() {
    if (static_cast<int>(used_) >= std::max(1, options_.maxBatchRows)) Flush();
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
  void Flush() {
    if (used_ == 0) return;
    toolkit_.List().AppendRows(std::span<const RowTexts>(batch_.data(), used_));
    used_ = 0;
  }

  Toolkit& toolkit_;
  const FillOptions& options_;
  Clock::time_point lastRefresh_;
  std::vector<RowTexts> batch_;
  std::size_t used_ = 0;  // rows of batch_ waiting to be appended
  bool captionPending_ = false;
  int pendingVisited_ = 0;
  int pendingTotal_ = 0;
};

}  // namespace

OfferTypeInfo ClassifyOfferType(std::string_view offerType) {
  if (offerType == "Base Game") return {"本体", TypeCounter::BaseGame};
  if (offerType == "Extra Content") return {"DLC", TypeCounter::Dlc};
  if (offerType == "Bundle") return {"同捆包", TypeCounter::Bundle};
  if (offerType == "Fictional Currency") return {"内购", TypeCounter::InGameCurrency};
  if (offerType == "Subscription") return {"订阅", TypeCounter::Subscription};
  return {kOtherTypeName, std::nullopt};
}

std::string TypeText(std::string_view typeName, bool subscriberDiscount, bool giftable, bool onSale) {
  std::string text;
  WriteTypeText(text, typeName, subscriberDiscount, giftable, onSale);
  return text;
}

OnSalePathIndex::OnSalePathIndex(std::string onSalePaths) : text_(std::move(onSalePaths)) {
  // Positions are 32-bit; a text that large (never seen) is searched plainly.
  if (text_.size() > UINT32_MAX) return;
  std::size_t lineEnd = 0;
  for (std::size_t pos = 0; pos < text_.size(); ++pos) {
    if (text_[pos] != '/') continue;
    if (lineEnd <= pos) {
      lineEnd = text_.find_first_of("\r\n", pos);
      if (lineEnd == std::string::npos) lineEnd = text_.size();
    }
    anchors_.push_back(Anchor{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(lineEnd - pos)});
  }
  std::sort(anchors_.begin(), anchors_.end(), [this](const Anchor& a, const Anchor& b) { return Rest(a) < Rest(b); });
}

std::string_view OnSalePathIndex::Rest(const Anchor& anchor) const {
  return std::string_view(text_).substr(anchor.pos, anchor.length);
}

bool OnSalePathIndex::Contains(std::string_view path) const {
  if (text_.empty()) return false;
  if (path.empty()) return true;
  // Store paths start with "/" and hold no line break; anything else is
  // searched for plainly.
  const bool oneLine = std::none_of(path.begin(), path.end(), [](char c) { return c == '\r' || c == '\n'; });
  if (path.front() != '/' || !oneLine || text_.size() > UINT32_MAX) {
    return text_.find(path) != std::string::npos;
  }
  // Such a path can only stand in the text at a "/" and within one line. The
  // rests of the lines from each "/" are sorted, so the first rest not less
  // than the path begins with the path if any rest does.
  const auto it = std::lower_bound(anchors_.begin(), anchors_.end(), path,
                                   [this](const Anchor& anchor, std::string_view wanted) { return Rest(anchor) < wanted; });
  return it != anchors_.end() && Rest(*it).starts_with(path);
}

bool OnSalePathsContain(std::string_view onSalePaths, std::string_view storePath) {
  return !onSalePaths.empty() && onSalePaths.find(storePath) != std::string_view::npos;
}

std::string CleanDisplayName(std::string_view decodedUtf8) {
  std::string name(decodedUtf8);
  CleanDisplayNameInPlace(name);
  return name;
}

std::string ReleaseDatePart(std::string_view releaseDate) {
  return std::string(releaseDate.substr(0, releaseDate.find('T')));
}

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

void SortOnSaleFirst(GameList& list) {
  const std::vector<std::string> types = list.ColumnTexts(kColumnType);
  std::vector<SortValue> values;
  values.reserve(types.size());
  for (const std::string& type : types) {
    values.emplace_back(std::int64_t{type.find('S') != std::string::npos ? kOnSaleSortValue : 0});
  }
  list.SetSortValues(std::move(values));
  list.SortRows(CompareSortValues);
}

bool ParseCatalogue(AppState& state, Toolkit& toolkit, const FillOptions& options) {
  JsonDocument document;
  const bool usable = document.LoadText(state.catalogueText);
  // The document keeps its own copy; the text is not needed again, and with
  // a large catalogue two copies are a lot of memory.
  std::string().swap(state.catalogueText);
  if (!usable) {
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
    const bool qualifies = field("countries.isPurchasable") == "Y" ||
                           itemName.find("ROW") != std::string_view::npos || subType == "On the House";
    if (!qualifies) continue;
    if (subType.find("Trial") != std::string_view::npos) continue;
    const std::string_view offerType = field("offerType");
    if (offerType == "DEMO") continue;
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
    if (subType == "On the House") {
      state.AppendOnTheHouseTitle(displayName + " (" + std::string(itemName) + ")");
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
