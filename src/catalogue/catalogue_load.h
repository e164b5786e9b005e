#pragma once
// The catalogue as a service, with no window: the on-sale feed (unless the
// caller has it already), the download of the store's catalogue for a region
// and language, or the local copy "origin_data.json" when the download
// fails, then the parse into the rows the game list holds. The rows reach
// the caller while parsing, in blocks it takes over; the stages and the
// parse's progress are told through callbacks on the calling thread.
//
// The window's catalogue worker (game_list_fill.h) writes what it is told
// into the list and the caption; qlm prints it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/offer_rules.h"
#include "catalogue/on_sale_feed.h"
#include "state/app_state.h"
#include "support/expected.h"
#include "window/toolkit.h"

namespace qlm {

class GzipCodec;

// Listed offers, column by column, in catalogue order: one entry per row in
// each column. Kept as columns so that a block can be handed on whole and
// each column read or moved without touching the others.
struct CatalogueRows {
  std::vector<std::string> offerIds;      // kColumnOfferId
  std::vector<std::string> types;         // kColumnType: type name and markers ("本体(DGS)")
  std::vector<std::string> itemNames;     // kColumnItemName
  // kColumnDisplayName: decoded and cleaned; the item name, cleaned so, for
  // an offer without one.
  std::vector<std::string> displayNames;
  std::vector<std::string> offerPaths;    // kColumnOfferPath
  std::vector<std::string> releaseDates;  // kColumnReleaseDate: the date part
  std::vector<std::string> languages;     // kColumnLanguages: the locales joined with ","

  static constexpr std::size_t kColumns = 7;  // the columns above: the cells a catalogue row fills

  std::size_t size() const { return offerIds.size(); }
  bool empty() const { return offerIds.empty(); }
  void reserve(std::size_t rows);
  // The rows as the game list keeps them (the price cells and the search key
  // empty); the texts are moved out and the block is left empty.
  std::vector<PackedCells> TakeRows();
};

// How the rows are handed over while parsing. Blocks and the progress are
// coalesced: both are told when `refreshInterval` has passed since the last
// time (or when `maxBatchRows` rows are waiting), and the last progress and
// the last rows are always told. An interval of 0 tells every progress step.
struct FillOptions {
  std::chrono::milliseconds refreshInterval{40};  // at most 25 refreshes a second
  int maxBatchRows = 4096;
};

// The steps of a load, told as each begins.
enum class CatalogueStage {
  OnSaleFeed,  // the on-sale pages are asked (only when the request has no feed)
  Download,    // the catalogue is asked from the store
  LocalCopy,   // the download failed: the local copy is read instead
  Parsing,     // the catalogue text is in hand and is parsed next
};

// What the caller is told while a load runs, on the calling thread. Any of
// them may be empty.
struct CatalogueEvents {
  std::function<void(CatalogueStage)> stage;
  // `visited` (from 1) of `total` offers: told for listed offers only.
  std::function<void(int visited, int total)> progress;
  // A block of listed rows, in catalogue order; the caller keeps it. The
  // rows of the offers before a progress step come before that step.
  std::function<void(CatalogueRows&&)> rows;
};

// Where the catalogue text came from, or that the window's load failed.
enum class CatalogueSource {
  Download,   // status 200; the body decompressed
  LocalCopy,  // the download failed and "origin_data.json" was read
  Failed,     // no text was had: the download failed without a local copy, or memory ran out
};

// Why a load gave no catalogue.
enum class CatalogueFailure {
  NoCatalogue,  // the download failed and there is no local copy
  Unparsable,   // no usable JSON document with a closed "offers" array, or memory ran out
};
struct CatalogueError {
  CatalogueFailure failure = CatalogueFailure::Unparsable;
  int status = 0;  // status of the download, 0 without an answer (or when there was none)
  // Where the text that did not parse came from; Failed when there was none
  // (NoCatalogue, or memory that ran out).
  CatalogueSource source = CatalogueSource::Failed;
};

// What a parse found besides the rows.
struct CatalogueContents {
  TypeCounts counts;                          // per counted type, of the listed offers
  std::vector<std::string> onTheHouseTitles;  // "display name (item name)" of free offers, in order
  std::size_t listed = 0;                     // rows handed over
};

// What the parse compares each offer with.
struct CatalogueParseInput {
  // The on-sale feed's paths, each followed by "\r\n": an offer whose store
  // path stands in it is marked "S".
  std::string_view onSalePaths;
  // Offer ids listed already (rows standing in the list before): an offer
  // with one of them, letter case aside, is not listed again.
  std::span<const std::string> listedIds;
  FillOptions blocks;
};

// Parses a catalogue text into rows: one per purchasable offer that is no
// trial, no demo and no repeat of an id listed before, in catalogue order.
// `text` is freed once read, before the rows are built. Unparsable when it
// holds no usable JSON document, or one without a closed "offers" array (a
// text cut short, stray bytes, "offers" missing or not an array); a closed
// empty array is an empty catalogue. Nothing is told then.
Expected<CatalogueContents, CatalogueFailure> ParseCatalogueText(std::string text, const CatalogueParseInput& input,
                                                                 const CatalogueEvents& events = {});

// What a load asks for.
struct CatalogueRequest {
  EndpointSettings endpoints;  // StoreApi (catalogue and on-sale feed) and the extra CA bundle
  // The limits and failure log of each request; maxCatalogueBytes bounds the
  // decompressed catalogue (beyond it the body counts as one that does not
  // decompress).
  NetworkSettings network;
  std::string language;    // "繁中" gives Traditional Chinese names, anything else English
  std::string regionCode;  // one of the region table's country codes; anything else asks "TW"
  std::filesystem::path dataFolder;  // where the local copy is looked for
  // Whether a download that parses whole, listing at least one offer,
  // replaces the local copy (written
  // atomically as it is inflated; a failed or cut download never touches
  // it), so that the next load without a network has this catalogue.
  bool keepLocalCopy = false;
  // The feed fetched already (the window fetches it while handling events);
  // none: the load asks it first, from the same store.
  std::optional<OnSaleFeedResult> onSale;
  // A readied codec to decompress with (its output limit is set here); none:
  // the load readies one of its own.
  GzipCodec* codec = nullptr;
  std::vector<std::string> listedIds;  // see CatalogueParseInput
  FillOptions blocks;
};

struct CatalogueLoad {
  CatalogueSource source = CatalogueSource::Download;  // Download or LocalCopy
  int status = 0;         // status of the download, 0 without an answer
  OnSaleFeedResult onSale;  // the feed the rows were marked with (its total goes into the caption)
  CatalogueContents contents;
};

// The whole load on the calling thread, in order: the on-sale feed when the
// request has none; GET of the catalogue with the store's five headers; on
// status 200 the body decompressed (a stream cut short or beyond the limit is
// a body that does not decompress, and fails the parse), and with
// keepLocalCopy the text kept as the local copy once it has parsed (a copy
// that cannot be written is told to network.failureLog); otherwise the local
// copy, or, without one, NoCatalogue; the text up to its first zero byte;
// then ParseCatalogueText. Should memory run out on the way, the load fails
// as Unparsable.
Expected<CatalogueLoad, CatalogueError> LoadCatalogue(CatalogueRequest request, const CatalogueEvents& events = {});

// The country code that goes into the catalogue's address: `regionCode` when
// it is one of the region table's country codes, else "TW", the code of an
// unknown region name. So no state or argument can put anything but two
// capital letters of the table into the address.
std::string_view CatalogueRegionCode(std::string_view regionCode);

// The catalogue's address on the store API `storeApiBase` for a language and
// region: "/supercat/CC/zh_TW/supercat-PCWIN_MAC-CC-zh_TW.json.gz" for
// "繁中", else "/supercat/CC/en_CC/supercat-PCWIN_MAC-CC-en_CC.json.gz".
std::string CatalogueAddress(std::string_view storeApiBase, std::string_view chosenLanguage,
                             std::string_view regionCode);

inline constexpr std::string_view kLocalCopyName = "origin_data.json";
// The language whose catalogue has Traditional Chinese names; any other
// choice (also none) loads the English one.
inline constexpr std::string_view kTraditionalChinese = "繁中";

// The local copy in a data folder.
std::filesystem::path LocalCopyPath(const std::filesystem::path& dataFolder);

}  // namespace qlm
