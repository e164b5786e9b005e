/*
 * Turns generated store data into the on-sale search's JSON pages and the price service's XML. The
 * on-sale offers are found once, as indices (one per distinct path), and either overload of
 * OnSalePageJson slices a page from them. PriceServiceXml checks the region, resolves the
 * requested ids against the catalogue in a single pass, then writes one entry per distinct id that
 * the region prices. SplitOfferIds gives that function its id list from the query value.
 */
#include "store_pages.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace qlm::sim {
namespace {

// 24 chars hold any int64 (at most 20 with the sign), so to_chars cannot run out of room here.
void AppendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

// Element text and attribute-free markup only: the five predefined entities.
void AppendXmlText(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c; break;
    }
  }
}

void AppendElement(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  AppendXmlText(out, text);
  out += "</";
  out += name;
  out += '>';
}

// Amount texts are ours ("1790", "59.99"): digits with at most two decimals.
std::int64_t Hundredths(std::string_view amount) {
  std::int64_t units = 0;
  std::int64_t cents = 0;
  int decimals = -1;
  for (char c : amount) {
    if (c == '.') {
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      if (decimals < 0) {
        units = units * 10 + (c - '0');
      } else if (decimals < 2) {
        cents = cents * 10 + (c - '0');
        ++decimals;
      }
    }
  }
  if (decimals == 1) cents *= 10;
  return units * 100 + cents;
}

// Formats hundredths back into text: 1000 gives "10.00" with decimals and "10" without, where the
// fraction is simply dropped.
std::string HundredthsText(std::int64_t hundredths, bool withDecimals) {
  std::string text;
  AppendInt(text, hundredths / 100);
  if (withDecimals) {
    text += '.';
    text += static_cast<char>('0' + hundredths % 100 / 10);
    text += static_cast<char>('0' + hundredths % 10);
  }
  return text;
}

// Indices of the offers whose paths the on-sale search reports.
}  // namespace

// The first offer of each path wins. The set holds views into data.offers, which stays alive for
// the whole loop.
std::vector<std::size_t> OnSaleOfferIndices(const StoreData& data) {
  std::vector<std::size_t> indices;
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < data.offers.size(); ++i) {
    const GeneratedOffer& offer = data.offers[i];
    if (offer.onSale && !offer.offerPath.empty() && seen.insert(offer.offerPath).second) indices.push_back(i);
  }
  return indices;
}

std::vector<std::string> OnSalePaths(const StoreData& data) {
  std::vector<std::string> paths;
  for (std::size_t i : OnSaleOfferIndices(data)) paths.push_back(data.offers[i].offerPath);
  return paths;
}

// Finds the on-sale offers again on every call; a server answering many pages keeps the indices
// and uses the span overload.
std::string OnSalePageJson(const StoreData& data, int start, int rows) {
  return OnSalePageJson(data, OnSaleOfferIndices(data), start, rows);
}

std::string OnSalePageJson(const StoreData& data, std::span<const std::size_t> onSale, int start, int rows) {
  // Clamping: start -5 becomes 0 and rows 0 becomes 1. With 10 on-sale games, start 8 and rows 30,
  // first is 8 and last is 10, so numVisible is 2. Start 50 gives first = last = 10 and an empty
  // game list. The echoed start is the clamped value.
  start = std::max(start, 0);
  rows = std::max(rows, 1);
  const auto total = static_cast<std::int64_t>(onSale.size());
  const std::int64_t first = std::min<std::int64_t>(start, total);
  const std::int64_t last = std::min<std::int64_t>(first + rows, total);

  std::string out;
  // Reserves about 400 bytes per game plus the fixed frame, as a size estimate only.
  out.reserve(static_cast<std::size_t>(last - first) * 400 + 256);
  out += "{\"games\":{\"numFound\":";
  AppendInt(out, total);
  out += ",\"numVisible\":";
  AppendInt(out, last - first);
  out += ",\"start\":";
  AppendInt(out, start);
  out += ",\"rows\":";
  AppendInt(out, rows);
  out += ",\"game\":[";
  for (std::int64_t k = first; k < last; ++k) {
    const GeneratedOffer& offer = data.offers[onSale[static_cast<std::size_t>(k)]];
    if (k > first) out += ',';
    out += "{\"gameName\":\"";
    out += offer.nameZhJson;
    out += "\",\"offerId\":\"";
    out += offer.offerId;
    // offerType is left out of the object entirely when it is empty.
    if (!offer.offerType.empty()) {
      out += "\",\"offerType\":\"";
      out += offer.offerType;
    }
    out += "\",\"path\":\"";
    out += offer.offerPath;
    out += "\",\"releaseDate\":\"";
    out += offer.releaseDate;
    out += "\",\"imageServer\":\"https://store-assets.example.com\",\"i18n\":{\"packArtMedium\":\"";
    out += offer.extras.packArtBase;
    out += "_142x200.jpg\"}}";
  }
  out += "]},\"facets\":{\"facet\":[{\"name\":\"price\",\"values\":[{\"name\":\"on-sale\",\"count\":";
  AppendInt(out, total);
  out += "}]}]}}";
  return out;
}

// Any unknown country, a currency other than the region's own, or an empty id list all give the
// empty results element.
std::string PriceServiceXml(const StoreData& data, const std::vector<std::string>& offerIds,
                            std::string_view countryCode, std::string_view currencyCode) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  const auto& regions = StoreRegions();
  const auto region = std::find_if(regions.begin(), regions.end(),
                                   [&](const StoreRegion& r) { return r.countryCode == countryCode; });
  if (region == regions.end() || region->currencyCode != currencyCode || offerIds.empty()) {
    out += "<offerRatingResults/>";
    return out;
  }

  // First offer of each requested id, found in one pass over the store.
  std::unordered_map<std::string_view, const GeneratedOffer*> wanted;
  // Duplicate ids collapse into one key. The keys are views into offerIds, which outlives the map.
  for (const std::string& id : offerIds) wanted.emplace(id, nullptr);
  // Counts the ids still unmatched, so the scan over the store can stop once every id has an
  // offer.
  std::size_t missing = wanted.size();
  for (const GeneratedOffer& offer : data.offers) {
    if (missing == 0) break;
    auto it = wanted.find(offer.offerId);
    if (it != wanted.end() && it->second == nullptr) {
      it->second = &offer;
      --missing;
    }
  }

  out += "<offerRatingResults>";
  std::unordered_set<std::string_view> answered;
  for (const std::string& id : offerIds) {
    const GeneratedOffer* offer = wanted[id];
    // wanted holds every requested id, so the lookup never adds a key. The answered set drops
    // repeats of an id after its first entry, keeping request order.
    if (offer == nullptr || !answered.insert(id).second) continue;
    const RegionPrice* price = FindRegionPrice(*offer, countryCode);
    if (price == nullptr) continue;

    out += "<offerRatingResult>";
    AppendElement(out, "offerId", offer->offerId);
    AppendElement(out, "offerType", offer->offerType);
    if (price->hasPrice) {
      // Discounts take their format from the final amount: a dot in it means two decimals. A
      // discount of 1000 hundredths is then shown as "10.00" rather than "10".
      const bool decimals = price->amount.find('.') != std::string::npos;
      const std::int64_t original = Hundredths(price->originalAmount);
      const std::int64_t final = Hundredths(price->amount);
      out += "<rating>";
      AppendElement(out, "originalConfiguredPrice", price->originalAmount);
      AppendElement(out, "originalUnitPrice", price->originalAmount);
      AppendElement(out, "quantity", "1");
      AppendElement(out, "originalTotalUnitPrice", price->originalAmount);
      // Only a final below the original produces a SALE promotion with the difference.
      if (final < original) {
        out += "<promotions><promotion><promotionType>SALE</promotionType><discountAmount>";
        out += HundredthsText(original - final, decimals);
        out += "</discountAmount></promotion></promotions>";
      } else {
        out += "<promotions/>";
      }
      AppendElement(out, "finalTotalAmount", price->amount);
      AppendElement(out, "currency", price->currencyCode);
      AppendElement(out, "totalDiscountAmount", HundredthsText(original - final, decimals));
      out += "</rating>";
    } else if (offer->offerId.size() % 2 == 0) {
      // Listed without a price: either an empty rating ...
      out += "<rating><currency>";
      out += price->currencyCode;
      out += "</currency><promotions/></rating>";
    }
    // ... or no rating at all.
    out += "<isOwned>false</isOwned></offerRatingResult>";
  }
  out += "</offerRatingResults>";
  return out;
}

// Empty pieces are skipped: "a,,b," gives "a" and "b". After a trailing comma the remaining view
// is empty, which ends the loop.
std::vector<std::string> SplitOfferIds(std::string_view commaSeparated) {
  std::vector<std::string> ids;
  while (!commaSeparated.empty()) {
    const std::size_t comma = commaSeparated.find(',');
    const std::string_view piece = commaSeparated.substr(0, comma);
    if (!piece.empty()) ids.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    commaSeparated.remove_prefix(comma + 1);
  }
  return ids;
}

}  // namespace qlm::sim
