#include "catalogue/catalogue_load.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "catalogue/offer_fields.h"
#include "catalogue/on_sale_paths.h"
#include "state/endpoint_settings.h"
#include "support/ascii_text.h"
#include "support/atomic_file.h"
#include "support/file_system.h"
#include "support/gzip_codec.h"
#include "support/http_request.h"
#include "support/json_document.h"
#include "support/region_table.h"
#include "support/store_api.h"
#include "window/game_list_column.h"

namespace qlm {
namespace {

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

// Hands rows and the progress to the caller in coalesced steps.
class RowWriter {
 public:
  RowWriter(const CatalogueEvents& events, const FillOptions& options)
      : events_(events), options_(options), lastRefresh_(Clock::now() - options.refreshInterval) {}

  void Progress(int visited, int total) {
    pendingVisited_ = visited;
    pendingTotal_ = total;
    progressPending_ = true;
    const auto now = Clock::now();
    if (now - lastRefresh_ >= options_.refreshInterval) {
      lastRefresh_ = now;
      Flush();  // the rows of the offers before this one
      TellProgress();
    }
  }

  // The block the next row goes into; the caller appends one entry to every column.
  CatalogueRows& Block() {
    if (block_.empty()) block_.reserve(static_cast<std::size_t>(std::max(1, options_.maxBatchRows)));
    return block_;
  }
  // Called when the row appended to Block() is complete.
  void RowDone() {
    ++listed_;
    if (static_cast<int>(block_.size()) >= std::max(1, options_.maxBatchRows)) Flush();
  }

  // The last progress, then every row still waiting.
  void Finish() {
    if (progressPending_) TellProgress();
    Flush();
  }

  std::size_t Listed() const { return listed_; }

 private:
  using Clock = std::chrono::steady_clock;

  void TellProgress() {
    if (events_.progress) events_.progress(pendingVisited_, pendingTotal_);
    progressPending_ = false;
  }
  // The block is handed over whole, so the caller need not copy it.
  void Flush() {
    if (block_.empty()) return;
    CatalogueRows block = std::exchange(block_, {});
    if (events_.rows) events_.rows(std::move(block));
  }

  const CatalogueEvents& events_;
  const FillOptions& options_;
  Clock::time_point lastRefresh_;
  CatalogueRows block_;  // rows waiting to be handed over
  std::size_t listed_ = 0;
  bool progressPending_ = false;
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

void Tell(const CatalogueEvents& events, CatalogueStage stage) {
  if (events.stage) events.stage(stage);
}

// The catalogue of the download, or of the local copy when it fails, read
// into a document.
struct CatalogueDocument {
  JsonDocument document;
  bool loaded = false;  // the document holds more than its root
  CatalogueSource source = CatalogueSource::Download;
  int status = 0;
  // The download's text on its way to the local copy; it replaces the copy
  // only once the whole text has parsed.
  std::unique_ptr<AtomicFileWriter> localCopy;
};

// Reads a catalogue text as text, which ends at the first zero byte (a JSON
// text holds none, so this is normally all of it).
class CatalogueReader {
 public:
  // `copy`: where the text read also goes (none: nowhere).
  explicit CatalogueReader(JsonDocument& document, AtomicFileWriter* copy = nullptr)
      : document_(document), copy_(copy) {}
  void Read(std::string_view piece) {
    if (ended_) return;
    if (const std::size_t zero = piece.find('\0'); zero != std::string_view::npos) {
      piece = piece.substr(0, zero);
      ended_ = true;
    }
    document_.FeedBytes(piece);
    if (copy_ != nullptr) copy_->Write(piece);
  }

 private:
  JsonDocument& document_;
  AtomicFileWriter* copy_;
  bool ended_ = false;
};

// The body is read into the document while it is decompressed, piece by
// piece, so that no copy of the whole text is ever made besides the
// document's own.
bool ReadCompressedCatalogue(std::string_view body, const GzipCodec& codec, std::size_t limit,
                             JsonDocument& document, AtomicFileWriter* copy) {
  document.Reserve(std::min(GzipSizeHint(body), limit));
  CatalogueReader reader(document, copy);
  return codec.DecompressPieces(body, [&reader](std::string_view piece) { reader.Read(piece); });
}

Expected<CatalogueDocument, CatalogueError> FetchCatalogue(const CatalogueRequest& request, GzipCodec& codec,
                                                           const CatalogueEvents& events) {
  CatalogueDocument fetched;
  HttpRequest http(HttpSettingsFor(request.endpoints, request.network));
  CreateHttpRequest(http);
  (void)http.IsCreated();  // a request that could not be made fails at Send like no answer

  Tell(events, CatalogueStage::Download);
  const std::string address = CatalogueAddress(request.endpoints.storeApi, request.language, request.regionCode);
  http.Open("GET", address);
  http.SetRequestHeader("Host", HostHeaderOf(StoreApiBase(request.endpoints.storeApi)));
  http.SetRequestHeader("User-Agent", kStoreUserAgent);
  http.SetRequestHeader("Accept", "*/*");
  http.SetRequestHeader("Accept-Encoding", "gzip,deflate");
  http.SetRequestHeader("Connection", "keep-alive");
  http.Send();
  fetched.status = http.Status();

  if (fetched.status == 200) {
    // A text beyond the limit counts as a body that does not decompress.
    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(request.network.maxCatalogueBytes, SIZE_MAX));
    codec.SetOutputLimit(limit);
    if (request.keepLocalCopy && !request.dataFolder.empty()) {
      fetched.localCopy = std::make_unique<AtomicFileWriter>(LocalCopyPath(request.dataFolder));
    }
    const bool complete =
        ReadCompressedCatalogue(http.TakeResponseBody(), codec, limit, fetched.document, fetched.localCopy.get());
    // A stream cut short or with a wrong trailer is a body that does not
    // decompress, like garbage: the parse then fails. Part of a catalogue
    // must never pass for the whole one.
    if (!complete) {
      fetched.document.Clear();
      fetched.localCopy.reset();
    }
    fetched.source = CatalogueSource::Download;
  } else {
    const std::filesystem::path localCopy = LocalCopyPath(request.dataFolder);
    std::error_code error;
    if (!std::filesystem::exists(localCopy, error)) {
      return Unexpected<CatalogueError>{{CatalogueFailure::NoCatalogue, fetched.status, CatalogueSource::Failed}};
    }
    Tell(events, CatalogueStage::LocalCopy);
    std::string text = ReadWholeFile(localCopy).value_or(std::string());  // unreadable: empty, which the parse refuses
    fetched.document.Reserve(text.size());
    CatalogueReader(fetched.document).Read(text);
    fetched.source = CatalogueSource::LocalCopy;
  }
  fetched.loaded = fetched.document.NodeCount() > 1;
  return fetched;
}

Expected<CatalogueContents, CatalogueFailure> ParseCatalogueDocument(const JsonDocument& document, bool loaded,
                                                                     const CatalogueParseInput& input,
                                                                     const CatalogueEvents& events);

Expected<CatalogueLoad, CatalogueError> LoadUnguarded(CatalogueRequest& request, const CatalogueEvents& events) {
  CatalogueLoad load;
  if (request.onSale) {
    load.onSale = std::move(*request.onSale);
  } else {
    Tell(events, CatalogueStage::OnSaleFeed);
    load.onSale = FetchOnSalePages(request.endpoints.storeApi, HttpSettingsFor(request.endpoints, request.network));
  }

  GzipCodec ownCodec;
  if (request.codec == nullptr) ownCodec.MapCodecLibrary();
  GzipCodec& codec = request.codec != nullptr ? *request.codec : ownCodec;
  // The request, and with it the compressed body, is gone before the rows are made.
  Expected<CatalogueDocument, CatalogueError> fetched = FetchCatalogue(request, codec, events);
  if (!fetched) return Unexpected<CatalogueError>{fetched.error()};
  load.source = fetched->source;
  load.status = fetched->status;

  Tell(events, CatalogueStage::Parsing);
  const CatalogueParseInput input{load.onSale.paths, request.listedIds, request.blocks};
  Expected<CatalogueContents, CatalogueFailure> parsed =
      ParseCatalogueDocument(fetched->document, fetched->loaded, input, events);
  if (!parsed) return Unexpected<CatalogueError>{{parsed.error(), load.status, load.source}};
  load.contents = std::move(*parsed);
  // Only a download that parsed whole replaces the local copy, and not with
  // an empty list: that would be no fallback at all.
  if (fetched->localCopy && load.contents.listed == 0) fetched->localCopy->Abandon();
  if (fetched->localCopy && load.contents.listed > 0 && !fetched->localCopy->Commit() && request.network.failureLog) {
    const int reason = errno;
    request.network.failureLog("cannot keep the catalogue's local copy " + LocalCopyPath(request.dataFolder).string() +
                               ": " + std::generic_category().message(reason));
  }
  return load;
}

}  // namespace

void CatalogueRows::reserve(std::size_t rows) {
  for (std::vector<std::string>* column :
       {&offerIds, &types, &itemNames, &displayNames, &offerPaths, &releaseDates, &languages}) {
    column->reserve(rows);
  }
}

std::vector<PackedCells> CatalogueRows::TakeRows() {
  std::vector<PackedCells> rows(size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    PackedCells& row = rows[k];
    row.Reserve(kColumns);
    row.Set(kColumnOfferId, std::move(offerIds[k]));
    row.Set(kColumnType, std::move(types[k]));
    row.Set(kColumnItemName, std::move(itemNames[k]));
    row.Set(kColumnDisplayName, std::move(displayNames[k]));
    row.Set(kColumnOfferPath, std::move(offerPaths[k]));
    row.Set(kColumnReleaseDate, std::move(releaseDates[k]));
    row.Set(kColumnLanguages, std::move(languages[k]));
  }
  *this = CatalogueRows{};
  return rows;
}

Expected<CatalogueContents, CatalogueFailure> ParseCatalogueText(std::string text, const CatalogueParseInput& input,
                                                                 const CatalogueEvents& events) {
  JsonDocument document;
  const bool loaded = document.LoadText(text);
  // The document keeps its own copy; the text is not needed again, and with
  // a large catalogue two copies are a lot of memory.
  std::string().swap(text);
  return ParseCatalogueDocument(document, loaded, input, events);
}

namespace {

Expected<CatalogueContents, CatalogueFailure> ParseCatalogueDocument(const JsonDocument& document, bool loaded,
                                                                     const CatalogueParseInput& input,
                                                                     const CatalogueEvents& events) {
  if (!loaded || !HasClosedOffersArray(document)) return Unexpected<CatalogueFailure>{CatalogueFailure::Unparsable};

  const OnSalePathIndex onSale{std::string(input.onSalePaths)};
  const std::int32_t total = document.MemberCount("offers");

  // Identifiers listed so far; those listed before count too.
  FoldedIdSet listedIds(input.listedIds.size() + static_cast<std::size_t>(std::max(total, 0)));
  for (const std::string& id : input.listedIds) listedIds.Insert(id);

  CatalogueContents contents;
  RowWriter writer(events, input.blocks);
  OfferPaths paths;
  for (std::int32_t i = 1; i <= total; ++i) {
    // The offer is found once; its fields are looked up below it, which
    // answers what the look-up of the whole path would.
    paths.SetOffer(i - 1);
    std::int32_t offerNode = 0;
    document.FindView(paths.Offer(), nullptr, &offerNode);
    const JsonAnchor offer = document.AnchorAt(offerNode);
    JsonDocument::Found found[kOfferFields];
    document.FindViewsFrom(offer, kOfferFieldPaths, kOfferFields, found);
    const auto field = [&found](OfferField which) { return found[which].value; };

    // Qualification, then the skip rules, in this order.
    const std::string_view subType = field(kFieldSubType);
    const std::string_view itemName = field(kFieldItemName);
    if (!OfferQualifies(field(kFieldIsPurchasable), itemName, subType)) continue;
    if (IsTrialSubType(subType)) continue;
    const std::string_view offerType = field(kFieldOfferType);
    if (IsDemoOffer(offerType)) continue;
    const std::string_view offerId = field(kFieldOfferId);
    if (!listedIds.Insert(offerId)) continue;

    writer.Progress(i, total);

    CatalogueRows& rows = writer.Block();
    rows.offerIds.emplace_back(offerId);

    const OfferTypeInfo type = ClassifyOfferType(offerType);
    if (type.counter) ++contents.counts.counts[static_cast<int>(*type.counter)];

    const std::string_view storePath = field(kFieldOfferPath);
    WriteTypeText(rows.types.emplace_back(), type.name, field(kFieldSubscriberDiscount) == "Y",
                  field(kFieldGiftable) == "Y", onSale.Contains(storePath));
    rows.itemNames.emplace_back(itemName);
    // The name is read with its escapes decoded, so that "\u2122" or "\"" never
    // reaches the list as written.
    std::string& displayName = rows.displayNames.emplace_back();
    DecodedText(document, found[kFieldDisplayName], paths, "].i18n.displayName", displayName);
    CleanDisplayNameInPlace(displayName);
    rows.offerPaths.emplace_back(storePath);
    // The item name, read like the display name (escapes decoded) where it
    // is shown: the list's own column keeps the text as stored.
    std::string decodedItemName;
    const bool onTheHouse = IsOnTheHouse(subType);
    if (displayName.empty() || onTheHouse) DecodedText(document, found[kFieldItemName], paths, "].itemName", decodedItemName);
    // An offer the catalogue gives no display name is shown by its other
    // name rather than as a blank row at the head of the name order.
    if (displayName.empty()) displayName = CleanDisplayName(decodedItemName);
    if (onTheHouse) contents.onTheHouseTitles.push_back(displayName + " (" + decodedItemName + ")");
    const std::string_view releaseDate = field(kFieldReleaseDate);
    rows.releaseDates.emplace_back(releaseDate.substr(0, releaseDate.find('T')));
    JoinLocales(document, found[kFieldLocales], rows.languages.emplace_back());
    writer.RowDone();
  }
  writer.Finish();
  contents.listed = writer.Listed();
  return contents;
}

}  // namespace

Expected<CatalogueLoad, CatalogueError> LoadCatalogue(CatalogueRequest request, const CatalogueEvents& events) {
  try {
    return LoadUnguarded(request, events);
  } catch (const std::bad_alloc&) {
    // A catalogue too large for the memory left is a load that failed, not
    // a crash: reported as one that does not parse.
  }
  return Unexpected<CatalogueError>{{CatalogueFailure::Unparsable, 0, CatalogueSource::Failed}};
}

std::string_view CatalogueRegionCode(std::string_view regionCode) {
  const RegionInfo* region = RegionByCountry(regionCode);
  return (region != nullptr ? *region : RegionTable().front()).countryCode;  // "TW" for none
}

std::string CatalogueAddress(std::string_view storeApiBase, std::string_view chosenLanguage,
                             std::string_view regionCode) {
  const std::string cc(CatalogueRegionCode(regionCode));
  std::string address = StoreApiBase(storeApiBase);
  if (chosenLanguage == kTraditionalChinese) {
    address += "/supercat/" + cc + "/zh_TW/supercat-PCWIN_MAC-" + cc + "-zh_TW.json.gz";
  } else {
    address += "/supercat/" + cc + "/en_" + cc + "/supercat-PCWIN_MAC-" + cc + "-en_" + cc + ".json.gz";
  }
  return address;
}

std::filesystem::path LocalCopyPath(const std::filesystem::path& dataFolder) {
  return dataFolder / std::string(kLocalCopyName);
}

}  // namespace qlm
