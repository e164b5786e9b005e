#pragma once
// Deterministic store data: a catalogue of offers with names, flags, store
// paths, locales and regional prices, generated from a seed and a size. The
// store simulator answers from it, and tests and benchmarks build their
// inputs from it. Standard library only; nothing here knows the program.
//
// Everything is a pure function of (seed, offerCount): the same arguments
// give the same bytes on every platform (own PRNG, own number formatting,
// no standard distributions, no locale). The first n offers of a store do
// not depend on how many offers follow them.
//
// Thread safety: all functions are reentrant; a StoreData is read-only
// after GenerateStoreData and may be shared between threads.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlm::sim {

// One regional store: the country code that the catalogue address and the
// price service use, and the currency the store sells in.
struct StoreRegion {
  std::string_view countryCode;   // "TW"
  std::string_view currencyCode;  // "TWD"
};

// The 24 regions in the program's region order (TW first, UY last).
const std::array<StoreRegion, 24>& StoreRegions();

// The part of an offer the catalogue keeps apart from everything else:
// what kind of thing is sold.
enum class OfferKind : std::uint8_t {
  BaseGame,           // offerType "Base Game"
  ExtraContent,       // "Extra Content"
  Bundle,             // "Bundle"
  FictionalCurrency,  // "Fictional Currency"
  Subscription,       // "Subscription"
  Demo,               // "DEMO" (never listed)
  Unknown,            // any other offerType text, a differently cased one, or none at all
};

// Fields that an offer may lack in the catalogue (bit set in
// GeneratedOffer::omitted). A missing field reads as the empty text.
enum OfferField : std::uint32_t {
  kFieldOfferType = 1u << 0,
  kFieldDisplayName = 1u << 1,
  kFieldOfferPath = 1u << 2,
  kFieldReleaseDate = 1u << 3,      // the first platform has no releaseDate
  kFieldPlatforms = 1u << 4,        // no platforms array at all
  kFieldSoftwareLocales = 1u << 5,
  kFieldPurchasable = 1u << 6,      // countries.isPurchasable
  kFieldSubscriberDiscount = 1u << 7,
  kFieldGiftable = 1u << 8,
  kFieldDistributionSubType = 1u << 9,
  kFieldDescription = 1u << 10,     // i18n.longDescription
};

// The price that one regional store gives for an offer.
struct RegionPrice {
  std::string_view countryCode;   // one of StoreRegions()
  std::string_view currencyCode;
  bool hasPrice = true;           // false: the price service lists the offer without an amount
  std::string amount;             // final amount as the service writes it ("59.99", "1790", "0.00"); empty when !hasPrice
  std::string originalAmount;     // list price before any sale; equals amount when not on sale
};

// Fields the catalogue carries that no reader of ours looks at; they make
// the catalogue look and weigh like the real one.
struct OfferExtras {
  std::string masterTitleId;
  std::string projectNumber;
  std::string franchiseSlug;
  std::string gameSlug;
  std::string editionSlug;
  std::string developer;
  std::string genre;
  std::string shortDescriptionEn;
  std::string shortDescriptionZh;
  std::string packArtBase;          // image address without the size suffix
  bool mac = false;                 // a second platform entry "MAC"
  std::string macReleaseDate;
};

// One generated offer with everything the simulator needs to answer for it.
// Texts are UTF-8. Where a field is omitted (see `omitted`) its text is
// empty here too, so a reader that treats a missing field as "" sees
// exactly these values.
struct GeneratedOffer {
  std::string offerId;              // "Origin.OFR.50.0001234", "OFB-EAST:48217", "DR:225064100"
  OfferKind kind = OfferKind::Unknown;
  std::string offerType;            // exact offerType text; empty when omitted

  std::string itemName;             // internal English name; holds "ROW" exactly when rowEdition
  std::string distributionSubType;  // "Normal Game", "On the House", "Limited Trial", ...; empty when omitted

  // Display names, decoded (what the text means) and as written in the JSON
  // between the quotes (escapes such as \u2122 or \" left as they stand;
  // this is what a reader that does not decode escapes gets).
  std::string nameEn;
  std::string nameZh;               // Traditional Chinese; equals nameEn for offers never localised
  std::string nameEnJson;
  std::string nameZhJson;

  // Store path, "/starfall-legion/starfall-legion-2/deluxe-edition"; empty
  // when omitted. Paths are unique and none lies inside another, except that
  // a ROW edition shares its main edition's path.
  std::string offerPath;
  // First platform's release date: mostly "2019-11-15T07:00:00Z", now and
  // then "2019-11-15", "2019-11-15T00:00:00" or "" as written; empty when
  // omitted (kFieldReleaseDate or kFieldPlatforms).
  std::string releaseDate;
  std::vector<std::string> softwareLocales;  // "en_US", "zh_TW", ...; empty when omitted
  std::string descriptionEn;        // long description, as written in the JSON (may hold escapes)
  std::string descriptionZh;

  // Flags as the catalogue states them: a flag is true when its field
  // reads "Y"; an omitted flag reads as false.
  bool purchasable = false;         // countries.isPurchasable
  bool subscriberDiscount = false;  // countries.hasSubscriberDiscount
  bool giftable = false;            // countries.giftable
  // What kind of special offer this is.
  bool rowEdition = false;          // itemName contains "ROW": listed even when not purchasable
  bool onTheHouse = false;          // distributionSubType "On the House": free, listed, announced
  bool trial = false;               // distributionSubType contains "Trial": never listed
  bool duplicate = false;           // an earlier offer has the same id (possibly in other letter case)
  // Its path is reported by the on-sale search (store_pages.h); its
  // regional amounts are then at most the original amounts. Because of the
  // path rule above, an offer's path occurs in the on-sale paths exactly
  // when this is true.
  bool onSale = false;
  // True when a reader that applies the catalogue's listing rules in
  // document order (purchasable, or ROW, or On the House; not a trial or
  // demo; first of its id without regard to letter case) lists this offer.
  bool expectedInList = false;

  std::uint32_t omitted = 0;        // OfferField bits

  // Prices of the regional stores that sell the offer, in region order;
  // regions that do not sell it are absent.
  std::vector<RegionPrice> prices;

  OfferExtras extras;
};

struct StoreData {
  std::uint64_t seed = 0;
  std::vector<GeneratedOffer> offers;
};

// Generates offerCount offers (none when offerCount <= 0).
StoreData GenerateStoreData(std::uint64_t seed, int offerCount);

// The catalogue JSON of one regional store and language, uncompressed.
// language: "zh_TW" gives the Traditional Chinese catalogue, anything else
// ("en_US", "en_GB", ...) the English one; only a leading "zh" matters.
// countryCode: the region whose currency and catalogue price fill each
// offer's countries block; an unknown code gives offers without a price.
std::string CatalogueJson(const StoreData& data, std::string_view language, std::string_view countryCode);

// GenerateStoreData(seed, offers), then CatalogueJson in "zh_TW" for "TW".
std::string GenerateCatalogueJson(std::uint64_t seed, int offers);

// The price of an offer in one region, or nullptr when that region does
// not sell it.
const RegionPrice* FindRegionPrice(const GeneratedOffer& offer, std::string_view countryCode);

// The first offer with exactly this id (case-sensitive), or nullptr.
const GeneratedOffer* FindOffer(const StoreData& data, std::string_view offerId);

}  // namespace qlm::sim
