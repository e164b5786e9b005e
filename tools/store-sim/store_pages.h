#pragma once
// The answers of the store's on-sale search and price service, built from
// generated store data (catalogue_generator.h). Deterministic, standard
// library only, reentrant.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_generator.h"

namespace qlm::sim {

// The store paths that the on-sale search reports, in the order it pages
// them: the paths of the offers flagged onSale, in catalogue order, each
// path once (a ROW edition shares its path with the main edition).
std::vector<std::string> OnSalePaths(const StoreData& data);

// One page of the on-sale search as JSON:
//   {"games":{"numFound":N,"numVisible":v,"start":S,"rows":R,"game":[{"path":...,...},...]}}
// numFound is the number of on-sale paths; the page holds the games
// start .. start + rows - 1 (fewer at the end, none past it). A negative
// start counts as 0, a page size below 1 as 1.
std::string OnSalePageJson(const StoreData& data, int start, int rows);
// The same page from the on-sale offers found already (OnSaleOfferIndices of
// the same data), as a server that answers many pages does.
std::string OnSalePageJson(const StoreData& data, std::span<const std::size_t> onSale, int start, int rows);

// The offers behind OnSalePaths, as indices into data.offers, in that order.
std::vector<std::size_t> OnSaleOfferIndices(const StoreData& data);

// The price service's XML answer for the given offer ids in one region:
//   <offerRatingResults><offerRatingResult><offerId>..</offerId>..
//   <rating>..<finalTotalAmount>59.99</finalTotalAmount>..</rating></offerRatingResult>..</offerRatingResults>
// One entry per distinct requested id (in request order) that the region
// sells; ids are matched exactly (case-sensitive), the first offer of an id
// answers. Entries of offers that the region lists without a price have no
// finalTotalAmount (some no rating at all). A country code that names no
// region, or a currency that is not that region's, gives an answer without
// entries.
std::string PriceServiceXml(const StoreData& data, const std::vector<std::string>& offerIds,
                            std::string_view countryCode, std::string_view currencyCode);

// Splits the offerIds query value ("a,b,c") into ids; empty pieces are dropped.
std::vector<std::string> SplitOfferIds(std::string_view commaSeparated);

}  // namespace qlm::sim
