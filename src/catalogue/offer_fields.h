#pragma once
// Reading an offer's fields out of the catalogue document as the list fill
// needs them: found once per offer, then each field below it, with as few
// look-ups and copies as the document allows.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json_document.h"

namespace qlm {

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

// The fields each offer is read for, looked up together
// (JsonDocument::FindViewsFrom) below the offer.
enum OfferField : int {
  kFieldSubType,
  kFieldItemName,
  kFieldIsPurchasable,
  kFieldOfferType,
  kFieldOfferId,
  kFieldSubscriberDiscount,
  kFieldGiftable,
  kFieldOfferPath,
  kFieldDisplayName,
  kFieldReleaseDate,
  kFieldLocales,
  kOfferFields,
};
inline constexpr std::string_view kOfferFieldPaths[kOfferFields] = {
    "gameDistributionSubType",
    "itemName",
    "countries.isPurchasable",
    "offerType",
    "offerId",
    "countries.hasSubscriberDiscount",
    "countries.giftable",
    "offerPath",
    "i18n.displayName",
    "platforms[0].releaseDate",
    "softwareLocales",
};

// GetText with decoding into `out`, for a field already found, and without
// the decoding pass for the common string that holds no escape. A string's
// \u escapes keep every character (UnescapeMode::AllCharacters), as names
// do. The rare other types go through GetText with the offer's absolute path.
void DecodedText(const JsonDocument& document, const JsonDocument::Found& found, OfferPaths& paths,
                 std::string_view absoluteSuffix, std::string& out);

// MemberCount from a container's stored value ("[ n ]" or "{ n }"), for a
// node already found: 0 for anything but an object or an array.
std::int32_t ContainerSize(std::string_view summary, JsonNodeType type);

// Appends to `joined` the offer's locales 0 to m - 1 with "," between them, m
// being the member count of its "softwareLocales" (`locales`, as found). Elements that are plain
// values follow their array node directly in the document's node list, so
// they are read from there, which costs far less than a look-up from the
// root each; an element that is not where it should be is looked up by path.
void JoinLocales(const JsonDocument& document, const JsonDocument::Found& locales, std::string& joined);

}  // namespace qlm
