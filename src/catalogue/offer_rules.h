#pragma once
// Which catalogue offers the game list holds and how their type and name
// read there: the qualification and skip rules, the type names and markers,
// and the cleaning of display names.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qlm {

// Which of the five counters an offer type raises.
enum class TypeCounter { BaseGame = 0, Dlc = 1, Bundle = 2, InGameCurrency = 3, Subscription = 4 };

// TypeCounts: how many listed offers of each counted type, indexed by TypeCounter.
struct TypeCounts {
  std::array<int, 5> counts{};
  int operator[](TypeCounter which) const { return counts[static_cast<int>(which)]; }
  friend bool operator==(const TypeCounts&, const TypeCounts&) = default;
};

// Type name of an offerType that is none of the five counted ones (also of a
// missing offerType): it is listed, counted nowhere, and shown as "其他".
inline constexpr std::string_view kOtherTypeName = "其他";

// An offer qualifies for the list when it can be bought in the region
// (countries.isPurchasable "Y"), is a "ROW" edition, or is given away
// ("On the House").
inline bool OfferQualifies(std::string_view isPurchasable, std::string_view itemName, std::string_view subType) {
  return isPurchasable == "Y" || itemName.find("ROW") != std::string_view::npos || subType == "On the House";
}
// A qualifying offer is still left out when it is a trial of any kind ...
inline bool IsTrialSubType(std::string_view subType) { return subType.find("Trial") != std::string_view::npos; }
// ... or a demo.
inline bool IsDemoOffer(std::string_view offerType) { return offerType == "DEMO"; }
// Free offers are announced after loading.
inline bool IsOnTheHouse(std::string_view subType) { return subType == "On the House"; }

// The type name of an offerType ("Base Game" gives "本体", ..., anything else
// kOtherTypeName) and the counter it raises (none for anything else).
struct OfferTypeInfo {
  std::string_view name;
  std::optional<TypeCounter> counter;
};
OfferTypeInfo ClassifyOfferType(std::string_view offerType);

// The type text: name, then "(" markers ")" with "D", "G", "S" in that order,
// the parentheses dropped when there is no marker ("本体(DGS)", "同捆包").
std::string TypeText(std::string_view typeName, bool subscriberDiscount, bool giftable, bool onSale);
// TypeText written into `text`, whose storage is used again.
void WriteTypeText(std::string& text, std::string_view typeName, bool subscriberDiscount, bool giftable, bool onSale);

// A display name as the list shows it: `decodedUtf8` (JSON escapes already
// decoded) through DecodeUtf8, which keeps every character and drops only
// ill-formed bytes, then every "amp;" removed without regard to letter case
// (the store writes an ampersand as "&amp;"). A "?" in the name stays: it
// no longer stands for a character the old code page could not show.
std::string CleanDisplayName(std::string_view decodedUtf8);
// CleanDisplayName on a decoded name held in `name`, in place where it can.
void CleanDisplayNameInPlace(std::string& name);

}  // namespace qlm
