// The generated store data feeds the simulator, the integration tests and the
// benchmarks, so its promises are checked here: determinism, size, variety,
// well-formed output, and answers (catalogue, on-sale pages, price XML) that
// agree with the data they come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue_generator.h"
#include "store_pages.h"
#include "support/ascii_text.h"
#include "support/utf8.h"

namespace qlm::sim {
namespace {

// ---------------------------------------------------------------------------
// A strict JSON reader (RFC 8259) kept small: strings stay as written between
// their quotes, scalars as their token, so the tests can compare raw texts.
struct JsonValue {
  enum class Kind { Object, Array, String, Scalar };
  Kind kind = Kind::Scalar;
  std::string text;
  std::vector<std::pair<std::string, JsonValue>> members;
  std::vector<JsonValue> elements;

  const JsonValue* Get(std::string_view key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
};

class StrictJsonReader {
 public:
  explicit StrictJsonReader(std::string_view text) : text_(text) {}

  // Empty on success, else what went wrong and where.
  std::string Read(JsonValue& root) {
    SkipSpace();
    if (!Value(root, 0)) return error_;
    SkipSpace();
    if (pos_ != text_.size()) return "trailing bytes at " + std::to_string(pos_);
    return "";
  }

 private:
  bool Fail(const char* what) {
    error_ = std::string(what) + " at " + std::to_string(pos_);
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Value(JsonValue& out, int depth) {
    if (depth > 64) return Fail("too deep");
    if (pos_ >= text_.size()) return Fail("value expected");
    const char c = text_[pos_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out.kind = JsonValue::Kind::String;
      return String(out.text);
    }
    out.kind = JsonValue::Kind::Scalar;
    return Scalar(out.text);
  }
  bool Object(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::Object;
    ++pos_;
    SkipSpace();
    if (Take('}')) return true;
    for (;;) {
      SkipSpace();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"' || !String(key)) return Fail("key expected");
      SkipSpace();
      if (!Take(':')) return Fail("':' expected");
      SkipSpace();
      JsonValue value;
      if (!Value(value, depth + 1)) return false;
      out.members.emplace_back(std::move(key), std::move(value));
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return Fail("',' or '}' expected");
    }
  }
  bool Array(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::Array;
    ++pos_;
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      SkipSpace();
      JsonValue value;
      if (!Value(value, depth + 1)) return false;
      out.elements.push_back(std::move(value));
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return Fail("',' or ']' expected");
    }
  }
  bool String(std::string& raw) {
    ++pos_;  // opening quote
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        raw.assign(text_.substr(start, pos_ - start));
        ++pos_;
        return true;
      }
      if (c < 0x20) return Fail("control byte in string");
      if (c == '\\') {
        if (++pos_ >= text_.size()) break;
        const char e = text_[pos_];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (pos_ + k >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[pos_ + k]))) {
              return Fail("bad \\u escape");
            }
          }
          pos_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return Fail("bad escape");
        }
      }
      ++pos_;
    }
    return Fail("unterminated string");
  }
  bool Scalar(std::string& token) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::string_view(",]} \t\r\n").find(text_[pos_]) == std::string_view::npos) ++pos_;
    token.assign(text_.substr(start, pos_ - start));
    if (token == "true" || token == "false" || token == "null") return true;
    // -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?
    std::size_t i = 0;
    auto digits = [&] {
      const std::size_t from = i;
      while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
      return i > from;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0') {
      ++i;
    } else if (!digits()) {
      return Fail("bad scalar");
    }
    if (i < token.size() && token[i] == '.' && (++i, !digits())) return Fail("bad fraction");
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
      ++i;
      if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
      if (!digits()) return Fail("bad exponent");
    }
    if (i != token.size()) return Fail("bad scalar");
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

JsonValue ParseStrict(std::string_view text) {
  JsonValue root;
  const std::string error = StrictJsonReader(text).Read(root);
  EXPECT_EQ(error, "");
  return root;
}

// The text a raw (already validated) JSON string stands for, as UTF-8.
std::string DecodeJsonString(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    const char e = raw[++i];
    if (e != 'u') {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
      continue;
    }
    auto unit = [&](std::size_t at) { return static_cast<std::uint32_t>(std::stoul(std::string(raw.substr(at, 4)), nullptr, 16)); };
    std::uint32_t cp = unit(i + 1);
    i += 4;
    if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < raw.size() && raw.substr(i + 1, 2) == "\\u") {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 3) - 0xDC00);
      i += 6;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::string TextOf(const JsonValue* value) { return value == nullptr ? std::string() : value->text; }

// The text between the first <name> and the next </name>, or nothing.
std::optional<std::string> ElementText(std::string_view xml, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t start = xml.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = xml.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(xml.substr(start + open.size(), end - start - open.size()));
}

std::vector<std::string_view> XmlEntries(std::string_view xml) {
  std::vector<std::string_view> entries;
  const std::string_view open = "<offerRatingResult>";
  for (std::size_t at = xml.find(open); at != std::string_view::npos;) {
    const std::size_t next = xml.find(open, at + open.size());
    entries.push_back(xml.substr(at, (next == std::string_view::npos ? xml.size() : next) - at));
    at = next;
  }
  return entries;
}


// One store shared by the tests that only read it.
const StoreData& Store2000() {
  static const StoreData data = GenerateStoreData(20240611, 2000);
  return data;
}

// ---------------------------------------------------------------------------

TEST(CatalogueGeneratorTest, SameSeedGivesSameBytesAndOffersDoNotDependOnCount) {
  EXPECT_EQ(GenerateCatalogueJson(99, 400), GenerateCatalogueJson(99, 400));

  const StoreData small = GenerateStoreData(99, 150);
  StoreData large = GenerateStoreData(99, 400);
  std::vector<std::string> ids;
  for (const auto& o : large.offers) ids.push_back(o.offerId);
  EXPECT_EQ(PriceServiceXml(large, ids, "JP", "JPY"), PriceServiceXml(GenerateStoreData(99, 400), ids, "JP", "JPY"));
  EXPECT_EQ(OnSalePageJson(large, 0, 30), OnSalePageJson(GenerateStoreData(99, 400), 0, 30));

  large.offers.resize(small.offers.size());
  EXPECT_EQ(CatalogueJson(large, "en_GB", "GB"), CatalogueJson(small, "en_GB", "GB"));
}

TEST(CatalogueGeneratorTest, DifferentSeedsGiveDifferentStores) {
  const StoreData a = GenerateStoreData(1, 300);
  const StoreData b = GenerateStoreData(2, 300);
  EXPECT_NE(CatalogueJson(a, "zh_TW", "TW"), CatalogueJson(b, "zh_TW", "TW"));
  int sameIds = 0;
  for (std::size_t i = 0; i < a.offers.size(); ++i) sameIds += a.offers[i].offerId == b.offers[i].offerId ? 1 : 0;
  EXPECT_LT(sameIds, 10);
}

TEST(CatalogueGeneratorTest, NoOffersGiveAnEmptyButWellFormedCatalogue) {
  for (int count : {0, -3}) {
    const StoreData data = GenerateStoreData(5, count);
    EXPECT_TRUE(data.offers.empty());
    const JsonValue root = ParseStrict(CatalogueJson(data, "zh_TW", "TW"));
    ASSERT_NE(root.Get("offers"), nullptr);
    EXPECT_TRUE(root.Get("offers")->elements.empty());
    EXPECT_EQ(PriceServiceXml(data, {"OFB-EAST:1"}, "TW", "TWD").find("<offerRatingResult>"), std::string::npos);
    const JsonValue page = ParseStrict(OnSalePageJson(data, 0, 30));
    EXPECT_EQ(TextOf(page.Get("games")->Get("numFound")), "0");
  }
}

TEST(CatalogueGeneratorTest, CatalogueWeighsAboutOneAndAHalfKilobytesPerOffer) {
  const StoreData& data = Store2000();
  for (const auto& [language, country] : {std::pair{"zh_TW", "TW"}, std::pair{"en_US", "US"}, std::pair{"en_VN", "VN"}}) {
    const double perOffer = static_cast<double>(CatalogueJson(data, language, country).size()) / 2000.0;
    EXPECT_GT(perOffer, 1200.0) << language;
    EXPECT_LT(perOffer, 1900.0) << language;
  }
}

TEST(CatalogueGeneratorTest, CatalogueIsWellFormedAndStatesWhatTheDataSays) {
  const StoreData& data = Store2000();
  for (const bool chinese : {true, false}) {
    const std::string text = CatalogueJson(data, chinese ? "zh_TW" : "en_US", chinese ? "TW" : "US");
    ASSERT_TRUE(IsValidUtf8(text));
    const JsonValue root = ParseStrict(text);
    const JsonValue* offers = root.Get("offers");
    ASSERT_NE(offers, nullptr);
    ASSERT_EQ(offers->elements.size(), data.offers.size());

    for (std::size_t i = 0; i < data.offers.size(); ++i) {
      SCOPED_TRACE("offer " + std::to_string(i));
      const GeneratedOffer& o = data.offers[i];
      const JsonValue& j = offers->elements[i];
      EXPECT_EQ(TextOf(j.Get("offerId")), o.offerId);
      EXPECT_EQ(TextOf(j.Get("offerType")), o.offerType);
      EXPECT_EQ(j.Get("offerType") == nullptr, (o.omitted & kFieldOfferType) != 0);
      EXPECT_EQ(TextOf(j.Get("offerPath")), o.offerPath);
      EXPECT_EQ(j.Get("offerPath") == nullptr, (o.omitted & kFieldOfferPath) != 0);
      EXPECT_EQ(TextOf(j.Get("itemName")), o.itemName);
      EXPECT_EQ(TextOf(j.Get("gameDistributionSubType")), o.distributionSubType);

      const JsonValue* i18n = j.Get("i18n");
      ASSERT_NE(i18n, nullptr);
      const JsonValue* name = i18n->Get("displayName");
      EXPECT_EQ(name == nullptr, (o.omitted & kFieldDisplayName) != 0);
      if (name != nullptr) {
        EXPECT_EQ(name->text, chinese ? o.nameZhJson : o.nameEnJson);
        EXPECT_EQ(DecodeJsonString(name->text), chinese ? o.nameZh : o.nameEn);
      }
      EXPECT_EQ(TextOf(i18n->Get("longDescription")), chinese ? o.descriptionZh : o.descriptionEn);

      const JsonValue* countries = j.Get("countries");
      ASSERT_NE(countries, nullptr);
      const auto flag = [&](const char* key, bool value, OfferField field) {
        const JsonValue* f = countries->Get(key);
        EXPECT_EQ(f == nullptr, (o.omitted & field) != 0) << key;
        if (f != nullptr) {
          EXPECT_EQ(f->text, value ? "Y" : "N") << key;
        }
      };
      flag("isPurchasable", o.purchasable, kFieldPurchasable);
      flag("hasSubscriberDiscount", o.subscriberDiscount, kFieldSubscriberDiscount);
      flag("giftable", o.giftable, kFieldGiftable);
      const RegionPrice* price = FindRegionPrice(o, chinese ? "TW" : "US");
      EXPECT_EQ(TextOf(countries->Get("catalogPrice")), price != nullptr && price->hasPrice ? price->originalAmount : "");

      const JsonValue* platforms = j.Get("platforms");
      EXPECT_EQ(platforms == nullptr, (o.omitted & kFieldPlatforms) != 0);
      std::string releaseDate;
      if (platforms != nullptr && !platforms->elements.empty()) releaseDate = TextOf(platforms->elements[0].Get("releaseDate"));
      EXPECT_EQ(releaseDate, o.releaseDate);

      const JsonValue* locales = j.Get("softwareLocales");
      EXPECT_EQ(locales == nullptr, (o.omitted & kFieldSoftwareLocales) != 0);
      std::vector<std::string> localeTexts;
      if (locales != nullptr) {
        for (const JsonValue& l : locales->elements) localeTexts.push_back(l.text);
      }
      EXPECT_EQ(localeTexts, o.softwareLocales);
    }
  }
}

TEST(CatalogueGeneratorTest, OffersKeepTheirInvariants) {
  const StoreData& data = Store2000();
  std::set<std::string> listedIds;
  std::map<std::string, const GeneratedOffer*> byPath;
  for (const GeneratedOffer& o : data.offers) {
    SCOPED_TRACE(o.offerId);
    // Only ROW editions may spell ROW in their internal name: a reader lists
    // any offer that does.
    EXPECT_EQ(o.itemName.find("ROW") != std::string::npos, o.rowEdition);
    EXPECT_EQ(o.trial, o.distributionSubType.find("Trial") != std::string::npos);
    EXPECT_EQ(o.onTheHouse, o.distributionSubType == "On the House");
    EXPECT_EQ(o.kind == OfferKind::Demo, o.offerType == "DEMO");
    if (o.expectedInList) {
      EXPECT_TRUE(listedIds.insert(LowerAscii(o.offerId)).second);
      EXPECT_FALSE(o.trial);
    }
    if (!o.offerPath.empty()) {
      // Paths are unique, apart from a ROW edition sharing its main edition's.
      const auto [it, fresh] = byPath.emplace(o.offerPath, &o);
      if (!fresh) {
        EXPECT_TRUE(o.rowEdition || it->second->rowEdition) << o.offerPath;
        EXPECT_EQ(o.onSale, it->second->onSale);
      }
    }
    for (const RegionPrice& p : o.prices) {
      EXPECT_EQ(p.hasPrice, !p.amount.empty());
      if (!p.hasPrice) continue;
      EXPECT_EQ(p.amount.find_first_not_of("0123456789."), std::string::npos) << p.amount;
      EXPECT_LE(std::stod(p.amount), std::stod(p.originalAmount));
      if (!o.onSale) {
        EXPECT_EQ(p.amount, p.originalAmount);
      }
    }
    if (o.onTheHouse) {
      EXPECT_EQ(o.prices.size(), 24u);
      for (const RegionPrice& p : o.prices) {
        if (p.hasPrice) {
          EXPECT_EQ(std::stod(p.amount), 0.0);
        }
      }
    }
  }
}

TEST(CatalogueGeneratorTest, TwoThousandOffersHoldEveryKindFlagAndOddity) {
  const StoreData& data = Store2000();
  std::set<std::string> types;
  std::set<OfferKind> kinds;
  std::uint32_t omitted = 0;
  std::set<std::string> cases;
  std::set<std::string> idForms;
  std::map<std::string, int> idCount;
  for (const GeneratedOffer& o : data.offers) {
    types.insert(o.offerType);
    kinds.insert(o.kind);
    omitted |= o.omitted;
    ++idCount[LowerAscii(o.offerId)];
    if (!o.duplicate) idForms.insert(o.offerId.substr(0, o.offerId.find_first_of(":.")));
    if (o.purchasable) cases.insert("purchasable");
    if (!o.purchasable) cases.insert("not purchasable");
    if (o.subscriberDiscount) cases.insert("subscriber discount");
    if (o.giftable) cases.insert("giftable");
    if (o.subscriberDiscount && o.giftable && o.onSale && o.kind == OfferKind::BaseGame && o.expectedInList) cases.insert("DGS base game");
    if (o.rowEdition && !o.purchasable && o.expectedInList) cases.insert("listed ROW edition");
    if (o.onTheHouse && !o.purchasable && o.expectedInList) cases.insert("listed free offer");
    if (o.trial && o.purchasable && !o.expectedInList) cases.insert("purchasable trial skipped");
    if (o.kind == OfferKind::Demo && !o.expectedInList) cases.insert("demo skipped");
    if (!o.purchasable && !o.rowEdition && !o.onTheHouse && !o.expectedInList) cases.insert("unpurchasable skipped");
    if (o.duplicate && !o.expectedInList) cases.insert("duplicate skipped");
    if (o.onSale) cases.insert("on sale");
    if (o.nameEn.find("™") != std::string::npos && o.nameZh.find("™") != std::string::npos) cases.insert("tm");
    if (o.nameEn.find("®") != std::string::npos && o.nameZh.find("®") != std::string::npos) cases.insert("reg");
    if (o.nameEn.find("&amp;") != std::string::npos && o.nameZh.find("&amp;") != std::string::npos) cases.insert("amp");
    if (o.nameEnJson.find("\\u2122") != std::string::npos) cases.insert("escaped tm");
    if (o.nameEnJson.find("\\\"") != std::string::npos) cases.insert("escaped quote");
    const auto nonAscii = [](const std::string& t) {
      return std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    if (nonAscii(o.nameZh) && !nonAscii(o.nameZhJson) && !o.nameZhJson.empty()) cases.insert("escaped chinese");
    if (o.nameZh == o.nameEn) cases.insert("untranslated");
    if (o.releaseDate.size() == 10) cases.insert("date only");
    if (o.releaseDate.empty() && !(o.omitted & kFieldReleaseDate)) cases.insert("empty date");
    if (!(o.omitted & kFieldSoftwareLocales) && o.softwareLocales.empty()) cases.insert("empty locales");
    if (o.prices.size() < 24) cases.insert("region missing");
    if (o.prices.empty()) cases.insert("sold nowhere");
    if (std::any_of(o.prices.begin(), o.prices.end(), [](const RegionPrice& p) { return !p.hasPrice; })) cases.insert("entry without price");
    if (o.descriptionEn.size() > 300) cases.insert("long description");
  }
  for (const char* type : {"Base Game", "Extra Content", "Bundle", "Fictional Currency", "Subscription", "DEMO", ""}) {
    EXPECT_TRUE(types.count(type)) << type;
  }
  EXPECT_GE(types.size(), 9u);  // the above and at least two unknown type texts
  EXPECT_EQ(kinds.size(), 7u);
  EXPECT_EQ(omitted, (kFieldDescription << 1) - 1) << "every field is left out somewhere";
  EXPECT_EQ(idForms, (std::set<std::string>{"DR", "OFB-EAST", "Origin"}));

  int exactDuplicates = 0;
  int caseDuplicates = 0;
  std::map<std::string, std::set<std::string>> spellings;
  for (const GeneratedOffer& o : data.offers) spellings[LowerAscii(o.offerId)].insert(o.offerId);
  for (const auto& [lower, count] : idCount) {
    if (count < 2) continue;
    (spellings[lower].size() > 1 ? caseDuplicates : exactDuplicates) += 1;
  }
  EXPECT_GT(exactDuplicates, 0);
  EXPECT_GT(caseDuplicates, 0);

  for (const char* c : {"purchasable", "not purchasable", "subscriber discount", "giftable", "DGS base game",
                        "listed ROW edition", "listed free offer", "purchasable trial skipped", "demo skipped",
                        "unpurchasable skipped", "duplicate skipped", "on sale", "tm", "reg", "amp", "escaped tm",
                        "escaped quote", "escaped chinese", "untranslated", "date only", "empty date",
                        "empty locales", "region missing", "sold nowhere", "entry without price", "long description"}) {
    EXPECT_TRUE(cases.count(c)) << c;
  }
}

TEST(CatalogueGeneratorTest, PricesFollowEachCurrencysMagnitude) {
  // A 59.99 USD game, not on sale, sold everywhere: its regional prices.
  const std::map<std::string, std::string> expected = {
      {"TW", "1790"}, {"HK", "468.00"}, {"KR", "66000"}, {"JP", "7980"}, {"RU", "3999"},
      {"US", "59.99"}, {"EU", "59.99"}, {"GB", "49.99"}, {"AU", "89.95"}, {"CA", "79.99"},
      {"IN", "3499"}, {"VN", "1190000"}, {"UY", "1999.00"},
  };
  int checked = 0;
  for (const GeneratedOffer& o : Store2000().offers) {
    const RegionPrice* us = FindRegionPrice(o, "US");
    if (o.onSale || o.prices.size() != 24 || us == nullptr || us->amount != "59.99") continue;
    if (std::any_of(o.prices.begin(), o.prices.end(), [](const RegionPrice& p) { return !p.hasPrice; })) continue;
    for (const auto& [country, amount] : expected) EXPECT_EQ(FindRegionPrice(o, country)->amount, amount) << country;
    ++checked;
  }
  EXPECT_GT(checked, 10);
  const auto& regions = StoreRegions();
  EXPECT_EQ(regions.front().countryCode, "TW");
  EXPECT_EQ(regions[8].currencyCode, "EUR");
  EXPECT_EQ(regions.back().countryCode, "UY");
}

TEST(CatalogueGeneratorTest, PriceAnswerListsWhatTheRegionSells) {
  const StoreData& data = Store2000();
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < 300; ++i) ids.push_back(data.offers[i].offerId);
  ids.push_back("Origin.OFR.50.9999999X");  // unknown to the store
  ids.push_back(ids.front());               // asked twice, answered once

  for (const StoreRegion& region : StoreRegions()) {
    SCOPED_TRACE(std::string(region.countryCode));
    const std::string xml = PriceServiceXml(data, ids, region.countryCode, region.currencyCode);
    ASSERT_EQ(xml.rfind("<?xml", 0), 0u);
    const std::vector<std::string_view> entries = XmlEntries(xml);

    std::vector<std::pair<std::string, std::optional<std::string>>> want;
    std::set<std::string> seen;
    for (const std::string& id : ids) {
      const GeneratedOffer* offer = FindOffer(data, id);
      if (offer == nullptr || !seen.insert(id).second) continue;
      const RegionPrice* price = FindRegionPrice(*offer, region.countryCode);
      if (price == nullptr) continue;
      want.emplace_back(id, price->hasPrice ? std::optional<std::string>(price->amount) : std::nullopt);
    }
    ASSERT_EQ(entries.size(), want.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
      EXPECT_EQ(ElementText(entries[k], "offerId"), want[k].first);
      EXPECT_EQ(ElementText(entries[k], "finalTotalAmount"), want[k].second);
      if (want[k].second) {
        EXPECT_EQ(ElementText(entries[k], "currency"), std::string(region.currencyCode));
      }
    }
  }

  // A region that does not exist, or a currency that is not the region's: no entries.
  EXPECT_TRUE(XmlEntries(PriceServiceXml(data, ids, "XX", "TWD")).empty());
  EXPECT_TRUE(XmlEntries(PriceServiceXml(data, ids, "TW", "USD")).empty());
  EXPECT_NE(PriceServiceXml(data, ids, "TW", "USD").find("<offerRatingResults"), std::string::npos);
}

TEST(CatalogueGeneratorTest, OnSalePagesCoverExactlyTheOffersOnSale) {
  const StoreData& data = Store2000();
  const std::vector<std::string> expected = OnSalePaths(data);
  ASSERT_GT(expected.size(), 60u);

  std::vector<std::string> paged;
  int pages = 0;
  for (int start = 0;; start += 30) {
    const JsonValue root = ParseStrict(OnSalePageJson(data, start, 30));
    const JsonValue* games = root.Get("games");
    ASSERT_NE(games, nullptr);
    EXPECT_EQ(TextOf(games->Get("numFound")), std::to_string(expected.size()));
    const int visible = std::stoi(TextOf(games->Get("numVisible")));
    EXPECT_EQ(static_cast<std::size_t>(visible), games->Get("game")->elements.size());
    for (const JsonValue& game : games->Get("game")->elements) paged.push_back(TextOf(game.Get("path")));
    ++pages;
    if (visible < 30) break;
  }
  EXPECT_EQ(paged, expected);
  EXPECT_EQ(pages, static_cast<int>(expected.size() / 30 + 1));

  // A reader marks an offer on sale when its path occurs anywhere in the
  // joined on-sale paths; for the generated paths that is exactly the
  // offers flagged on sale.
  std::string joined;
  for (const std::string& path : expected) joined += path + "\r\n";
  for (const GeneratedOffer& o : data.offers) {
    if (o.offerPath.empty()) continue;
    EXPECT_EQ(joined.find(o.offerPath) != std::string::npos, o.onSale) << o.offerPath;
  }

  const JsonValue past = ParseStrict(OnSalePageJson(data, 100000, 30));
  EXPECT_EQ(TextOf(past.Get("games")->Get("numVisible")), "0");
  EXPECT_TRUE(past.Get("games")->Get("game")->elements.empty());
}

TEST(CatalogueGeneratorTest, SplitOfferIdsDropsEmptyPieces) {
  EXPECT_EQ(SplitOfferIds("a,,b,"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitOfferIds("OFB-EAST:1"), (std::vector<std::string>{"OFB-EAST:1"}));
  EXPECT_TRUE(SplitOfferIds("").empty());
}

}  // namespace
}  // namespace qlm::sim
