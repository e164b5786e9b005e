#pragma once
// The 24 store regions in their fixed order. Every region-ordered structure of
// the program (price columns, rate boxes, settings keys, queries) follows it;
// the list's price column of a region is PriceColumn(index) (window/).
#include <array>
#include <string>
#include <string_view>

namespace qlm {

struct RegionInfo {
  int index;                     // 1..24, the place in every region-ordered structure
  std::string_view countryCode;  // "country" of a price request; catalogue region
  std::string_view currencyCode; // ISO 4217; "currency" of a price request, settings key
  std::string_view chooserName;  // item of the region chooser
  std::string_view columnTitle;  // title of the price column and name in the ranking line
  std::string_view rateBox;      // edit box holding the region's rate
  std::string_view rateLabel;    // caption of the label in front of the rate box
};

inline constexpr int kRegionCount = 24;

// The table itself, in index order (entry 0 is region 1).
const std::array<RegionInfo, kRegionCount>& RegionTable();

// Plain lookups; nullptr when nothing matches.
const RegionInfo* RegionByIndex(int index);
const RegionInfo* RegionByCurrency(std::string_view currencyCode);
const RegionInfo* RegionByCountry(std::string_view countryCode);  // "TW", byte for byte

// Country code of the first region whose chooser name equals `name` byte for
// byte; "TW" when none does. Column titles such as "美元区" are not chooser names.
std::string RegionCodeForName(std::string_view name);

// The region a price query is working on; empty until the first query.
struct QueryRegion {
  std::string countryCode;  // QueryCountryCode
  std::string currencyCode; // QueryCurrencyCode
};

// Sets the query region to region `index`; any index outside 1..24 leaves it as it was.
void SetQueryRegion(QueryRegion& region, int index);

}  // namespace qlm
