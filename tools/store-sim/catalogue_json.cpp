#include "catalogue_json.h"

#include <cstddef>
#include <cstdint>

#include "catalogue_vocabulary.h"
#include "support/utf8.h"

namespace qlm::sim {
namespace detail {

void AppendUnicodeEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xFu];
}

std::string JsonWritten(std::string_view text, NameStyle style) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x20) {
      AppendUnicodeEscape(out, c);
      ++i;
      continue;
    }
    if (c < 0x80 || style == NameStyle::Plain) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t start = i;
    // i is advanced by the decoded sequence length rather than by one, so continuation bytes are
    // never seen as separate characters.
    const Utf8Step step = NextUtf8(text, i);  // the texts here are our own, valid UTF-8
    const std::uint32_t cp = step.code_point;
    i += step.length;
    // Only EscapeMarks or EscapeNonAscii reach this point; EscapeMarks escapes ™ (U+2122) and ®
    // (U+00AE) and copies every other sequence's bytes.
    const bool escape = style == NameStyle::EscapeNonAscii || cp == 0x2122 || cp == 0xAE;
    if (!escape) {
      out.append(text.substr(start, i - start));
    } else if (cp > 0xFFFF) {
      const std::uint32_t v = cp - 0x10000;
      AppendUnicodeEscape(out, 0xD800 + (v >> 10));
      AppendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUnicodeEscape(out, cp);
    }
  }
  return out;
}


}  // namespace detail

namespace {

using namespace detail;

// Neither key nor value is escaped here, so writtenValue must already be in its between-quotes
// form.
void AppendJsonString(std::string& out, std::string_view key, std::string_view writtenValue) {
  out += '"';
  out += key;
  out += "\":\"";
  out += writtenValue;
  out += '"';
}

// The output always begins with a comma, so a flag can only follow another member; a true value is
// written as "Y" and a false one as "N", both as strings.
void AppendFlag(std::string& out, std::string_view key, bool value, bool omitted) {
  if (omitted) return;
  out += ",\"";
  out += key;
  out += value ? "\":\"Y\"" : "\":\"N\"";
}

// offerId and itemName are always written, so the object never opens with a comma. chinese selects
// the zh texts. region may be null, which leaves the currency empty and drops catalogPrice.
void AppendOffer(std::string& out, const GeneratedOffer& o, bool chinese, std::string_view countryWritten,
                 const StoreRegion* region) {
  const OfferExtras& x = o.extras;
  out += '{';
  AppendJsonString(out, "offerId", o.offerId);
  if (!(o.omitted & kFieldOfferType)) {
    out += ',';
    AppendJsonString(out, "offerType", o.offerType);
  }
  if (!(o.omitted & kFieldOfferPath)) {
    out += ',';
    AppendJsonString(out, "offerPath", o.offerPath);
  }
  out += ',';
  AppendJsonString(out, "itemName", o.itemName);
  if (!(o.omitted & kFieldDistributionSubType)) {
    out += ',';
    AppendJsonString(out, "gameDistributionSubType", o.distributionSubType);
  }
  out += ",\"masterTitleId\":\"";
  out += x.masterTitleId;
  out += "\",\"projectNumber\":\"";
  out += x.projectNumber;
  out += "\",\"franchiseFacetKey\":\"";
  out += x.franchiseSlug;
  out += "\",\"gameNameFacetKey\":\"";
  out += x.gameSlug;
  out += "\",\"gameEditionTypeFacetKey\":\"";
  out += x.editionSlug;
  out += "\",\"developerFacetKey\":\"";
  out += x.developer;
  out += "\",\"genreFacetKey\":\"";
  out += x.genre;
  out += "\",\"platformFacetKey\":\"";
  out += x.mac ? "PCWIN,MAC" : "PCWIN";
  out += '"';

  // first records whether displayName was written, so that shortDescription gets a leading comma
  // only when something precedes it.
  out += ",\"i18n\":{";
  bool first = true;
  if (!(o.omitted & kFieldDisplayName)) {
    AppendJsonString(out, "displayName", chinese ? o.nameZhJson : o.nameEnJson);
    first = false;
  }
  if (!first) out += ',';
  AppendJsonString(out, "shortDescription", chinese ? x.shortDescriptionZh : x.shortDescriptionEn);
  if (!(o.omitted & kFieldDescription)) {
    out += ',';
    AppendJsonString(out, "longDescription", chinese ? o.descriptionZh : o.descriptionEn);
  }
  out += ",\"packArtMedium\":\"";
  out += x.packArtBase;
  out += "_142x200.jpg\",\"packArtLarge\":\"";
  out += x.packArtBase;
  out += "_231x326.jpg\"}";

  out += ",\"countries\":{\"countryCode\":\"";
  out += countryWritten;
  out += "\",\"currency\":\"";
  // For an unknown country the currency is written as an empty string rather than left out.
  if (region != nullptr) out += region->currencyCode;
  out += '"';
  AppendFlag(out, "isPurchasable", o.purchasable, (o.omitted & kFieldPurchasable) != 0);
  AppendFlag(out, "hasSubscriberDiscount", o.subscriberDiscount, (o.omitted & kFieldSubscriberDiscount) != 0);
  AppendFlag(out, "giftable", o.giftable, (o.omitted & kFieldGiftable) != 0);
  if (region != nullptr) {
    // catalogPrice is written only when the offer has a price entry for the region's country code
    // with hasPrice set; it is emitted as a bare JSON number, not a string.
    const RegionPrice* price = FindRegionPrice(o, region->countryCode);
    if (price != nullptr && price->hasPrice) {
      out += ",\"catalogPrice\":";
      out += price->originalAmount;
    }
  }
  out += '}';

  // The MAC entry is added whenever x.mac is set and always carries its own release date, even
  // when kFieldReleaseDate hides the PCWIN one.
  if (!(o.omitted & kFieldPlatforms)) {
    out += ",\"platforms\":[{\"platform\":\"PCWIN\"";
    if (!(o.omitted & kFieldReleaseDate)) {
      out += ",\"releaseDate\":\"";
      out += o.releaseDate;
      out += '"';
    }
    out += ",\"multiPlayerId\":null}";
    if (x.mac) {
      out += ",{\"platform\":\"MAC\",\"releaseDate\":\"";
      out += x.macReleaseDate;
      out += "\",\"multiPlayerId\":null}";
    }
    out += ']';
  }

  if (!(o.omitted & kFieldSoftwareLocales)) {
    out += ",\"softwareLocales\":[";
    for (std::size_t k = 0; k < o.softwareLocales.size(); ++k) {
      if (k > 0) out += ',';
      out += '"';
      out += o.softwareLocales[k];
      out += '"';
    }
    out += ']';
  }
  out += ",\"suppressedOfferIds\":[]}";
}


}  // namespace

// chinese is true for any language starting with "zh", e.g. "zh_TW" or "zh-CN". The region is
// found by exact country-code match, and the loop keeps the last match. An unmatched code yields
// empty currencies and no prices.
std::string CatalogueJson(const StoreData& data, std::string_view language, std::string_view countryCode) {
  const bool chinese = language.substr(0, 2) == "zh";
  const StoreRegion* region = nullptr;
  for (const StoreRegion& r : kRegions) {
    if (r.countryCode == countryCode) region = &r;
  }
  // Plain style escapes quotes and control bytes but copies non-ASCII bytes, so a caller-supplied
  // code cannot break out of its quotes.
  const std::string countryWritten = JsonWritten(countryCode, NameStyle::Plain);
  const std::string languageWritten = JsonWritten(language, NameStyle::Plain);

  std::string out;
  // Reserves about 1700 bytes per offer, plus room for the header, to avoid repeated growth.
  out.reserve(data.offers.size() * 1700 + 256);
  out += "{\"storeId\":\"PCWIN_MAC\",\"country\":\"";
  out += countryWritten;
  out += "\",\"locale\":\"";
  out += languageWritten;
  out += "\",\"currency\":\"";
  if (region != nullptr) out += region->currencyCode;
  out += "\",\"lastModified\":\"2021-06-01T00:00:00Z\",\"offerCount\":";
  AppendInt(out, static_cast<std::int64_t>(data.offers.size()));
  // Offers are separated by ",\n", so each offer object sits on its own line between the header
  // line and the closing "]}".
  out += ",\"offers\":[\n";
  for (std::size_t i = 0; i < data.offers.size(); ++i) {
    if (i > 0) out += ",\n";
    AppendOffer(out, data.offers[i], chinese, countryWritten, region);
  }
  out += "\n]}\n";
  return out;
}

// Generates the store data for seed and offers, then writes it with Traditional Chinese texts and
// the TW region's currency and prices.
std::string GenerateCatalogueJson(std::uint64_t seed, int offers) {
  return CatalogueJson(GenerateStoreData(seed, offers), "zh_TW", "TW");
}

}  // namespace qlm::sim
