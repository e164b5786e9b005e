/*
 * Holds the fixed table of store regions as a compile-time array and answers lookups on it:
 * RegionByIndex reaches an entry directly from its position, while the currency, country and
 * chooser-name lookups scan the table and return the first match. SetQueryRegion copies the two
 * codes of a region found by index into a QueryRegion.
 */
#include "support/region_table.h"

namespace qlm {

namespace {

// Entries must stay in index order starting at 1, because RegionByIndex finds a region by
// subtracting one from its index; the static_assert below rejects any other order at compile time.
constexpr std::array<RegionInfo, kRegionCount> kRegions{{
    {1, "TW", "TWD", "台湾", "台湾", "新台币_edit", "新台币"},
    {2, "HK", "HKD", "香港", "香港", "港币_edit", "港币"},
    {3, "KR", "KRW", "韩国", "韩国", "韩元_edit", "韩元"},
    {4, "SG", "SGD", "新加坡", "新加坡", "新元_edit", "新元"},
    {5, "JP", "JPY", "日本", "日本", "日元_edit", "日元"},
    {6, "RU", "RUB", "俄罗斯", "俄罗斯", "卢布_edit", "卢布"},
    {7, "TH", "THB", "泰国", "泰国", "泰铢_edit", "泰铢"},
    {8, "US", "USD", "美国", "美元区", "美元_edit", "美元"},
    {9, "EU", "EUR", "欧洲", "欧元区", "欧元_edit", "欧元"},
    {10, "GB", "GBP", "英国", "英国", "英镑_edit", "英镑"},
    {11, "AU", "AUD", "澳大利亚", "澳洲", "澳元_edit", "澳元"},
    {12, "PL", "PLN", "波兰", "波兰", "兹罗提_edit", "兹罗提"},
    {13, "SE", "SEK", "瑞典", "瑞典", "瑞典克朗_edit", "瑞典克朗"},
    {14, "NO", "NOK", "挪威", "挪威", "挪威克朗_edit", "挪威克朗"},
    {15, "BR", "BRL", "巴西", "巴西", "雷亚尔_edit", "雷亚尔"},
    {16, "IN", "INR", "印度", "印度", "印度卢比_edit", "印度卢比"},
    {17, "ZA", "ZAR", "南非", "南非", "南非兰特_edit", "南非兰特"},
    {18, "CA", "CAD", "加拿大", "加拿大", "加元_edit", "加元"},
    {19, "PH", "PHP", "菲律宾", "菲律宾", "菲律宾比索_edit", "菲律宾比索"},
    {20, "MY", "MYR", "马来西亚", "马来西亚", "林吉特_edit", "林吉特"},
    {21, "AR", "ARS", "阿根廷", "阿根廷", "阿根廷比索_edit", "阿根廷比索"},
    {22, "TR", "TRY", "土耳其", "土耳其", "土耳其里拉_edit", "土耳其里拉"},
    {23, "VN", "VND", "越南", "越南", "越南盾_edit", "越南盾"},
    {24, "UY", "UYU", "乌拉圭", "乌拉圭", "乌拉圭比索_edit", "乌拉圭比索"},
}};

// The table's invariants, checked where they are written down.
constexpr bool TableIsConsistent() {
  for (int i = 0; i < kRegionCount; ++i) {
    if (kRegions[i].index != i + 1) return false;
  }
  return true;
}
static_assert(TableIsConsistent(), "the region index must follow the table order");

}  // namespace

const std::array<RegionInfo, kRegionCount>& RegionTable() { return kRegions; }

const RegionInfo* RegionByIndex(int index) {
  if (index < 1 || index > kRegionCount) return nullptr;
  // Index 1 maps to entry 0 and index 24 to entry 23; 0, 25 and negative indices have already
  // returned nullptr.
  return &kRegions[static_cast<std::size_t>(index - 1)];
}

const RegionInfo* RegionByCurrency(std::string_view currencyCode) {
  for (const auto& region : kRegions) {
    if (region.currencyCode == currencyCode) return &region;
  }
  return nullptr;
}

const RegionInfo* RegionByCountry(std::string_view countryCode) {
  for (const auto& region : kRegions) {
    if (region.countryCode == countryCode) return &region;
  }
  return nullptr;
}

std::string RegionCodeForName(std::string_view name) {
  for (const auto& region : kRegions) {
    if (region.chooserName == name) return std::string(region.countryCode);
  }
  // An unknown or empty name falls back to the code of region 1 instead of failing, and so does a
  // column title that differs from the chooser name.
  return "TW";
}

void SetQueryRegion(QueryRegion& region, int index) {
  const RegionInfo* info = RegionByIndex(index);
  // An invalid index returns before either field is written, so the two codes always belong to the
  // same region.
  if (info == nullptr) return;
  region.countryCode = std::string(info->countryCode);
  region.currencyCode = std::string(info->currencyCode);
}

}  // namespace qlm
