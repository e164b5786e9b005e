/*
 * Builds a store catalogue from a seed and a size, one offer at a time. GenerateStoreData calls
 * MakeOffer for each index in order, and MakeOffer draws from its own Rng seeded by (seed, index),
 * so an offer never depends on the offers after it. MakeOffer picks a Scenario, then fills in the
 * names, flags, store path, dates, locales, descriptions and regional prices. A GeneratorState
 * shared across the loop keeps ids and paths unique, remembers the latest base game so that a ROW
 * edition can copy it, and records which ids have been listed. ListedByReader has to run straight
 * after each offer is made, because listing depends on which offer comes first for an id.
 */
#include "catalogue_generator.h"

#include <cstddef>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "catalogue_json.h"
#include "catalogue_vocabulary.h"
#include "support/ascii_text.h"

namespace qlm::sim {
namespace {

using namespace detail;

// ---------------------------------------------------------------------------
// Generation.

enum class Scenario {
  // Each Scenario picks what kind of offer is made and which special catalogue rule, if any, it
  // exercises.
  Base,
  AddOn,
  Bundle,
  Currency,
  Subscription,
  Demo,
  UnknownType,
  Trial,
  OnTheHouse,
  RowEdition,
  Duplicate,
  NotPurchasable,
};

// Every 50th offer (from the 8th on) is taken from this list in turn, so that
// even a few thousand offers hold each rare case several times.
constexpr Scenario kShowcase[] = {
    Scenario::OnTheHouse, Scenario::Trial,       Scenario::Demo,         Scenario::UnknownType,
    Scenario::Subscription, Scenario::RowEdition, Scenario::Duplicate,   Scenario::NotPurchasable,
    Scenario::Currency,   Scenario::Bundle,      Scenario::OnTheHouse,   Scenario::Duplicate,
};

// For index 7, 57, 107, … the offer comes from kShowcase, and this path makes no random draw.
// Index 57 gives (57/50)%12 = 1, which is Trial. Any other index draws r below 1000, and the
// thresholds are per mille: Base 300, AddOn 340, Bundle 100, Currency 90, Subscription 20, Demo
// 12, UnknownType 15, Trial 18, OnTheHouse 7, RowEdition 33, Duplicate 7, and NotPurchasable the
// remaining 58.
Scenario PickScenario(Rng& rng, int index) {
  if (index % 50 == 7) {
    constexpr int kCount = static_cast<int>(sizeof kShowcase / sizeof kShowcase[0]);
    return kShowcase[(index / 50) % kCount];
  }
  const std::uint32_t r = rng.Below(1000);
  if (r < 300) return Scenario::Base;
  if (r < 640) return Scenario::AddOn;
  if (r < 740) return Scenario::Bundle;
  if (r < 830) return Scenario::Currency;
  if (r < 850) return Scenario::Subscription;
  if (r < 862) return Scenario::Demo;
  if (r < 877) return Scenario::UnknownType;
  if (r < 895) return Scenario::Trial;
  if (r < 902) return Scenario::OnTheHouse;
  if (r < 935) return Scenario::RowEdition;
  if (r < 942) return Scenario::Duplicate;
  return Scenario::NotPurchasable;
}

// One instance lives for a whole GenerateStoreData call, and every MakeOffer and ListedByReader
// call updates it.
struct GeneratorState {
  std::unordered_set<std::string> idsLower;     // every id handed out, letter case folded
  std::unordered_set<std::string> paths;        // every store path handed out
  // ListedByReader adds an id here only when it lists the offer, so an unlisted first copy does
  // not block a later copy of the same id.
  std::unordered_set<std::string> listedLower;  // ids a reader would have listed so far
  // MakeOffer sets this for plain Base scenario offers that are purchasable and have a path. A
  // RowEdition consumes it and resets it to -1.
  int lastBaseGame = -1;                        // index of the latest priced base game
};

// Draws ids until the lowercased form is new, so ids are unique without regard to letter case, yet
// the id is returned as drawn. The forms are 50% Origin.OFR.50 with seven digits (for example
// 0001234), 30% OFB-EAST, 15% DR, and 5% Origin.OFR.0.
std::string MakeOfferId(Rng& rng, GeneratorState& state) {
  for (;;) {
    std::string id;
    const std::uint32_t form = rng.Below(100);
    if (form < 50) {
      id = "Origin.OFR.50." + IntText(rng.Between(1, 99999), 7);
    } else if (form < 80) {
      id = "OFB-EAST:" + IntText(rng.Between(10000, 99999999));
    } else if (form < 95) {
      id = "DR:" + IntText(rng.Between(100000000, 999999999));
    } else {
      id = "Origin.OFR.0." + IntText(rng.Between(1, 9999), 7);
    }
    if (state.idsLower.insert(LowerAscii(id)).second) return id;
  }
}

// Makes the path unique by tagging the title segment, never the end, so that
// no path becomes the beginning of another one.
std::string UniquePath(GeneratorState& state, std::string_view head, std::string_view title, std::string_view tail) {
  // The first candidate has no tag. Later ones become title-r2, title-r3, and so on, and the tail
  // stays last, so an existing path never gains a suffix.
  std::string path = std::string(head) + std::string(title) + std::string(tail);
  for (int n = 2; !state.paths.insert(path).second; ++n) {
    path = std::string(head) + std::string(title) + "-r" + IntText(n) + std::string(tail);
  }
  return path;
}

// Days stop at 28, so every month gives a valid date. Older offers fall in 2006–2015 and others in
// 2008–2021. The form draw gives 2% date only, 1% empty, 2% midnight with no zone, 15% 16:00Z and
// 80% 07:00Z.
std::string MakeReleaseDate(Rng& rng, bool older) {
  const int year = older ? rng.Between(2006, 2015) : rng.Between(2008, 2021);
  const int month = rng.Between(1, 12);
  const int day = rng.Between(1, 28);
  std::string date = IntText(year, 4) + "-" + IntText(month, 2) + "-" + IntText(day, 2);
  const std::uint32_t form = rng.Below(100);
  if (form < 2) return date;                          // date only
  if (form < 3) return "";                            // present but empty
  if (form < 5) return date + "T00:00:00";            // no zone
  if (form < 20) return date + "T16:00:00Z";
  return date + "T07:00:00Z";
}

std::vector<std::string> MakeLocales(Rng& rng, bool english) {
  std::vector<std::string> locales;
  // How widely localised, in percent per locale: most offers ship a handful
  // of languages, a few nearly all of them.
  const std::uint32_t roll = rng.Below(100);
  // Squaring skews breadth low: roll 50 gives 25%, roll 99 gives 98%, and roll 10 gives 1%.
  const std::uint32_t breadth = roll * roll / 100;
  constexpr std::size_t kCommon = 27;            // the codes before the two rare ones
  for (std::size_t k = 0; k < std::size(kLocales); ++k) {
    const std::string_view code = kLocales[k];
    bool take;
    // en_US makes no random draw; the caller's english flag alone decides it.
    if (code == "en_US") {
      take = english;
    } else if (k >= kCommon) {
      // The two rare codes after kCommon are taken with a 15 per mille chance each, whatever the
      // breadth.
      take = rng.Chance(15);
    } else {
      take = rng.Below(100) < breadth;
    }
    if (take) locales.emplace_back(code);
  }
  return locales;
}

// Walks the bank with a stride of 7 from a random start, modulo the English bank's size. With a
// bank of 20 and first at 15, the sentences are 15, 2, 9, and so on. The Chinese bank is indexed
// with that same size, so it must hold at least as many sentences.
std::string MakeDescription(Rng& rng, bool chinese, std::string_view title) {
  const auto& bank = chinese ? kSentencesZh : kSentencesEn;
  constexpr std::uint32_t kBankSize = static_cast<std::uint32_t>(std::size(kSentencesEn));
  std::string text = "<p>";
  const int sentences = rng.Between(2, chinese ? 6 : 5);
  const std::uint32_t first = rng.Below(kBankSize);
  for (int s = 0; s < sentences; ++s) {
    std::string sentence(bank[(first + static_cast<std::uint32_t>(s) * 7u) % kBankSize]);
    ReplaceAll(sentence, "{T}", title);
    // English sentences are separated by a space added before any paragraph break, so the space
    // closes the previous paragraph.
    if (s > 0 && !chinese) text += ' ';
    // Since sentences is at least 2, the break never comes before the first sentence. For 5
    // sentences it comes before sentence 2. The line break is written as the JSON escape text, not
    // as control characters.
    if (s == sentences / 2) text += "</p>\\r\\n<p>";
    text += sentence;
  }
  text += "</p>";
  if (rng.Chance(350)) {
    text += chinese ? "\\r\\n<ul><li>支援控制器</li><li>雲端存檔</li><li>成就系統</li></ul>"
                    : "\\r\\n<ul><li>Controller support</li><li>Cloud saves</li><li>Achievements</li></ul>";
  }
  if (rng.Chance(250)) {
    text += chinese ? "<p>使用條款請見 <a href=\\\"/store/terms-of-sale\\\">銷售條款</a>。</p>"
                    : "<p>See the <a href=\\\"/store/terms-of-sale\\\">terms of sale</a>.</p>";
  }
  if (rng.Chance(200)) text += chinese ? "<p>\\u00a9 Northgate Studios\\u2122</p>" : "<p>\\u00a9 Northgate Studios\\u2122. All rights reserved.</p>";
  return text;
}

// Trial, Demo and OnTheHouse offers are free whatever their kind, and Unknown falls through to the
// add-on tiers. Repeated entries weight a tier: 5999 is twice as likely as other game prices, and
// 499 and 999 twice as likely among add-ons.
std::int64_t UsdCentsFor(Rng& rng, Scenario scenario, OfferKind kind) {
  static constexpr std::int64_t kGameTiers[] = {999, 1499, 1999, 2999, 3999, 4999, 5999, 5999, 6999, 499};
  static constexpr std::int64_t kAddOnTiers[] = {199, 299, 499, 499, 999, 999, 1499, 1999, 2499, 2999, 3999};
  static constexpr std::int64_t kBundleTiers[] = {2999, 4999, 7999, 9999};
  static constexpr std::int64_t kCurrencyTiers[] = {499, 999, 1999, 4999, 9999};
  static constexpr std::int64_t kSubscriptionTiers[] = {499, 1499, 2999, 9999};
  if (scenario == Scenario::OnTheHouse || scenario == Scenario::Demo || scenario == Scenario::Trial) return 0;
  switch (kind) {
    case OfferKind::BaseGame: return rng.Pick(kGameTiers);
    case OfferKind::ExtraContent: return rng.Pick(kAddOnTiers);
    case OfferKind::Bundle: return rng.Pick(kBundleTiers);
    case OfferKind::FictionalCurrency: return rng.Pick(kCurrencyTiers);
    case OfferKind::Subscription: return rng.Pick(kSubscriptionTiers);
    case OfferKind::Demo: return 0;
    case OfferKind::Unknown: break;
  }
  return rng.Pick(kAddOnTiers);
}

// The sold and unpriced arrays are indexed in kRegions order, the same order as kPriceRules. When
// soldEverywhere is false, 10% of offers lose 1–4 random regions (fewer if a region repeats), 3%
// are sold in only 3–8 regions, and the rest are sold everywhere.
std::vector<RegionPrice> MakePrices(Rng& rng, std::int64_t usdCents, int discountPercent, bool soldEverywhere) {
  // Which regions sell the offer: most offers are sold everywhere, some miss
  // a few regions, a few are sold in a handful only.
  std::array<bool, 24> sold{};
  sold.fill(true);
  if (!soldEverywhere) {
    const std::uint32_t r = rng.Below(100);
    if (r < 10) {
      for (int n = rng.Between(1, 4); n > 0; --n) sold[rng.Below(24)] = false;
    } else if (r < 13) {
      sold.fill(false);
      for (int n = rng.Between(3, 8); n > 0; --n) sold[rng.Below(24)] = true;
    }
  }
  // Some offers are listed by a region's price service without an amount.
  std::array<bool, 24> unpriced{};
  // With a 30 per mille chance, 1–3 regions list the offer with no amount. This applies even to
  // regions that are not selling it, where it then has no effect.
  if (rng.Chance(30)) {
    for (int n = rng.Between(1, 3); n > 0; --n) unpriced[rng.Below(24)] = true;
  }
  std::vector<RegionPrice> prices;
  for (std::size_t r = 0; r < kRegions.size(); ++r) {
    if (!sold[r]) continue;
    RegionPrice price;
    price.countryCode = kRegions[r].countryCode;
    price.currencyCode = kRegions[r].currencyCode;
    if (unpriced[r]) {
      price.hasPrice = false;
    } else {
      const PriceRule& rule = kPriceRules[r];
      const std::int64_t original = RegionalHundredths(usdCents, rule);
      std::int64_t final = original;
      if (discountPercent > 0 && original > 0) {
        // The discount is applied to the USD cents before conversion, with integer division: 5999
        // at 25% off gives 5999*75/100 = 4499. The result is capped at the original so that
        // regional rounding can never make the sale price higher.
        final = RegionalHundredths(usdCents * (100 - discountPercent) / 100, rule);
        if (final > original) final = original;
      }
      price.originalAmount = FormatHundredths(original, rule.decimals);
      price.amount = FormatHundredths(final, rule.decimals);
    }
    prices.push_back(std::move(price));
  }
  return prices;
}

// Mirrors the listing rules in document order: an offer qualifies if it is purchasable, its
// itemName contains "ROW", or it is On the House; trials and DEMO are excluded. Only the first
// qualifying offer of each lowercased id is listed, so this must be called once per offer, in
// index order.
bool ListedByReader(const GeneratedOffer& offer, GeneratorState& state) {
  const bool qualifies = offer.purchasable || offer.itemName.find("ROW") != std::string::npos ||
                         offer.distributionSubType == "On the House";
  if (!qualifies) return false;
  if (offer.distributionSubType.find("Trial") != std::string::npos) return false;
  if (offer.offerType == "DEMO") return false;
  return state.listedLower.insert(LowerAscii(offer.offerId)).second;
}

// Matching is exact and case-sensitive, so a differently cased or empty type text gives Unknown.
OfferKind KindOf(std::string_view offerType) {
  if (offerType == "Base Game") return OfferKind::BaseGame;
  if (offerType == "Extra Content") return OfferKind::ExtraContent;
  if (offerType == "Bundle") return OfferKind::Bundle;
  if (offerType == "Fictional Currency") return OfferKind::FictionalCurrency;
  if (offerType == "Subscription") return OfferKind::Subscription;
  if (offerType == "DEMO") return OfferKind::Demo;
  return OfferKind::Unknown;
}


// The inverse of KindOf for known kinds; Unknown maps to the empty text.
std::string_view OfferTypeText(OfferKind kind) {
  switch (kind) {
    case OfferKind::BaseGame: return "Base Game";
    case OfferKind::ExtraContent: return "Extra Content";
    case OfferKind::Bundle: return "Bundle";
    case OfferKind::FictionalCurrency: return "Fictional Currency";
    case OfferKind::Subscription: return "Subscription";
    case OfferKind::Demo: return "DEMO";
    case OfferKind::Unknown: break;
  }
  return "";
}

// A Y/N flag of the countries block: now and then left out altogether.
void SetFlag(Rng& rng, bool& flag, std::uint32_t& omitted, OfferField field, std::uint32_t yesPerMille) {
  // With an 8 per mille chance the flag is left out: its bit is set in omitted and it reads as
  // false. Otherwise it is "Y" with yesPerMille chance.
  if (rng.Chance(8)) {
    omitted |= field;
    flag = false;
    return;
  }
  flag = rng.Chance(yesPerMille);
}

// Names of the things an unknown offer type sells, by kUnknownTypes entry.
constexpr Phrase kUnknownPieces[] = {
    {" – 10 Hours Game Time", " – 10 小時遊戲時間", "game-time-10-hours", "GameTime10h"},
    {" Closed Alpha", " 封閉 Alpha 測試", "closed-alpha", "Alpha"},
    {" Beta Access", " Beta 測試資格", "beta-access", "BetaAccess"},
    {" Standard Edition", " 標準版", "standard-edition-legacy", "Legacy"},
    {" Expansion", " 資料片", "expansion", "Expansion"},
};

// Copies the main edition with a fresh id, so the store path, prices and sale state are shared.
// The ROW edition is never purchasable, but clearing the omitted bit makes the flag stated as N
// rather than missing; the ROW suffix on its itemName is what makes it listed anyway.
GeneratedOffer MakeRowEdition(Rng& rng, const GeneratedOffer& main, GeneratorState& state) {
  GeneratedOffer o = main;
  o.offerId = MakeOfferId(rng, state);
  o.itemName = InternalName(main.nameEn, false) + " ROW";
  o.rowEdition = true;
  o.purchasable = false;
  o.omitted &= ~static_cast<std::uint32_t>(kFieldPurchasable);
  o.extras.projectNumber = IntText(rng.Between(100000, 999999));
  return o;
}

GeneratedOffer MakeOffer(std::uint64_t seed, int index, const std::vector<GeneratedOffer>& earlier,
                         GeneratorState& state) {
  // Seeding per offer keeps each offer independent of how many offers follow it.
  Rng rng(OfferStreamSeed(seed, index));
  Scenario scenario = PickScenario(rng, index);
  // With no pending base game to copy, or at index 0 where there is nothing earlier to duplicate,
  // the scenario falls back to Base.
  if (scenario == Scenario::RowEdition && state.lastBaseGame < 0) scenario = Scenario::Base;
  if (scenario == Scenario::Duplicate && index == 0) scenario = Scenario::Base;

  if (scenario == Scenario::RowEdition) {
    const auto main = static_cast<std::size_t>(state.lastBaseGame);
    state.lastBaseGame = -1;  // one ROW edition per main edition
    return MakeRowEdition(rng, earlier[main], state);
  }

  GeneratedOffer o;
  OfferExtras& x = o.extras;

  // What is sold.
  OfferKind kind = OfferKind::BaseGame;
  switch (scenario) {
    case Scenario::AddOn: kind = OfferKind::ExtraContent; break;
    case Scenario::Bundle: kind = OfferKind::Bundle; break;
    case Scenario::Currency: kind = OfferKind::FictionalCurrency; break;
    case Scenario::Subscription: kind = OfferKind::Subscription; break;
    case Scenario::Demo: kind = OfferKind::Demo; break;
    case Scenario::UnknownType: kind = OfferKind::Unknown; break;
    // On the House offers are 80% base games; Duplicate and NotPurchasable offers split 50/50.
    case Scenario::OnTheHouse: kind = rng.Chance(800) ? OfferKind::BaseGame : OfferKind::ExtraContent; break;
    case Scenario::Duplicate:
    case Scenario::NotPurchasable: kind = rng.Chance(500) ? OfferKind::BaseGame : OfferKind::ExtraContent; break;
    default: break;
  }

  // Identifier: a duplicate repeats an earlier offer's id, sometimes in
  // other letter case (the store's ids are not case-consistent).
  if (scenario == Scenario::Duplicate) {
    // Below(index) picks one of the earlier offers, 0 to index-1, and index is at least 1 here.
    // The repeated id is not entered in idsLower again, since its lowercase form is already there.
    o.offerId = earlier[rng.Below(static_cast<std::uint32_t>(index))].offerId;
    if (rng.Chance(400)) o.offerId = LowerAscii(o.offerId);
    o.duplicate = true;
  } else {
    o.offerId = MakeOfferId(rng, state);
  }

  // Title and names.
  const std::uint32_t franchiseIndex = rng.Below(static_cast<std::uint32_t>(std::size(kFranchises)));
  const std::uint32_t sequelIndex = rng.Below(static_cast<std::uint32_t>(std::size(kSequels)));
  const Franchise& f = kFranchises[franchiseIndex];
  const Sequel& s = kSequels[sequelIndex];
  const std::string mark(MarkText(f.mark));
  const std::string titleEn = std::string(f.en) + mark + std::string(s.en);
  const std::string titleZh = std::string(f.zh) + mark + std::string(s.zh);
  const std::string plainTitleEn = std::string(f.en) + std::string(s.en);
  const std::string plainTitleZh = std::string(f.zh) + std::string(s.zh);
  x.franchiseSlug = f.slug;
  x.gameSlug = std::string(f.slug) + std::string(s.slug);
  x.developer = f.developer;
  // Franchise 3 with sequel 12 gives 180312. Distinct pairs give distinct ids as long as there are
  // fewer than 100 sequels.
  x.masterTitleId = IntText(180000 + franchiseIndex * 100 + sequelIndex);
  x.projectNumber = IntText(rng.Between(100000, 999999));

  std::string pathHead = "/" + x.franchiseSlug + "/";
  std::string pathTitle = x.gameSlug;
  std::string pathTail;
  std::string itemPiece;
  std::string unknownType;
  switch (kind) {
    case OfferKind::BaseGame: {
      const Phrase& e = rng.Pick(kEditions);
      if (scenario == Scenario::Trial) {
        o.nameEn = titleEn + " Trial";
        o.nameZh = titleZh + " 試玩版";
        x.editionSlug = "trial";
        itemPiece = "Trial";
      } else if (rng.Chance(25)) {
        o.nameEn = titleEn + " \"Midnight\" Edition";
        // With a 400 per mille chance the Chinese name uses straight quotes, otherwise corner
        // brackets.
        o.nameZh = titleZh + (rng.Chance(400) ? " \"午夜\"版" : " 「午夜」版");
        x.editionSlug = "midnight-edition";
        itemPiece = "Midnight";
      } else {
        o.nameEn = titleEn + std::string(e.en);
        o.nameZh = titleZh + std::string(e.zh);
        x.editionSlug = e.slug;
        itemPiece = e.item;
      }
      pathTail = "/" + x.editionSlug;
      break;
    }
    case OfferKind::ExtraContent: {
      const Phrase& a = rng.Pick(kAddOns);
      o.nameEn = titleEn + " " + std::string(a.en);
      o.nameZh = titleZh + " " + std::string(a.zh);
      x.editionSlug = a.slug;
      pathTail = "/add-ons/" + x.editionSlug;
      itemPiece = a.item;
      break;
    }
    case OfferKind::Bundle: {
      const Phrase& b = rng.Pick(kBundles);
      o.nameEn = titleEn + std::string(b.en);
      o.nameZh = titleZh + std::string(b.zh);
      x.editionSlug = b.slug;
      pathTail = "/bundles/" + x.editionSlug;
      itemPiece = b.item;
      break;
    }
    case OfferKind::FictionalCurrency: {
      const Phrase& c = rng.Pick(kCurrencies);
      o.nameEn = titleEn + std::string(c.en);
      o.nameZh = titleZh + std::string(c.zh);
      x.editionSlug = c.slug;
      pathTail = "/currency/" + x.editionSlug;
      itemPiece = c.item;
      break;
    }
    case OfferKind::Subscription: {
      const Phrase& p = rng.Pick(kSubscriptions);
      o.nameEn = std::string(p.en);
      o.nameZh = std::string(p.zh);
      x.franchiseSlug = "vault-pass";
      x.gameSlug = "vault-pass";
      x.editionSlug = p.slug;
      pathHead = "/vault-pass/";
      pathTitle = "vault-pass";
      pathTail = "/" + x.editionSlug;
      itemPiece = p.item;
      break;
    }
    case OfferKind::Demo:
      o.nameEn = titleEn + " Demo";
      o.nameZh = titleZh + " 體驗版";
      x.editionSlug = "demo";
      pathTail = "/demo";
      itemPiece = "Demo";
      break;
    case OfferKind::Unknown: {
      const std::uint32_t u = rng.Below(static_cast<std::uint32_t>(std::size(kUnknownTypes)));
      unknownType = kUnknownTypes[u];
      const Phrase& p = kUnknownPieces[u];
      o.nameEn = titleEn + std::string(p.en);
      o.nameZh = titleZh + std::string(p.zh);
      x.editionSlug = p.slug;
      pathTail = "/extras/" + x.editionSlug;
      itemPiece = p.item;
      break;
    }
  }
  // Runs after every kind, so 8% of offers of any kind carry the English name in both languages.
  if (rng.Chance(80)) o.nameZh = o.nameEn;  // never localised: the Chinese store shows the English name

  // 6% of names escape marks, 1.5% escape all non-ASCII text, and the rest are written plainly.
  const std::uint32_t styleRoll = rng.Below(1000);
  const NameStyle style = styleRoll < 60 ? NameStyle::EscapeMarks
                        : styleRoll < 75 ? NameStyle::EscapeNonAscii
                                         : NameStyle::Plain;
  o.nameEnJson = JsonWritten(o.nameEn, style);
  o.nameZhJson = JsonWritten(o.nameZh, style);
  // With a 10 per mille chance the display name is omitted: only the JSON forms are cleared, and
  // nameEn and nameZh keep their decoded text.
  if (rng.Chance(10)) {
    o.omitted |= kFieldDisplayName;
    o.nameEnJson.clear();
    o.nameZhJson.clear();
  }

  // Internal name: usually the English name, sometimes a build-style code
  // (unless the code would spell "ROW" by accident).
  std::string code = x.gameSlug + "_" + itemPiece + "_PC";
  ReplaceAll(code, "-", "_");
  code = UpperAscii(code);
  // The code is uppercased before the check, so a slug such as "arrow" would spell ARROW and
  // contain ROW. That would make ListedByReader treat the offer as a ROW edition, so such codes
  // fall back to the internal name.
  if (rng.Chance(150) && code.find("ROW") == std::string::npos) {
    o.itemName = code;
  } else {
    o.itemName = InternalName(o.nameEn, false);
    if (rng.Chance(200)) o.itemName += " PC";
    if (rng.Chance(60)) o.itemName += " WW";
  }

  // Type text.
  if (kind == OfferKind::Unknown) {
    if (rng.Chance(200)) {
      o.omitted |= kFieldOfferType;
    } else {
      o.offerType = unknownType;
    }
  } else if (scenario != Scenario::Demo && scenario != Scenario::Trial && scenario != Scenario::OnTheHouse &&
             rng.Chance(5)) {
    o.omitted |= kFieldOfferType;
  } else {
    o.offerType = OfferTypeText(kind);
  }
  // The kind is recomputed from the written text, so an offer whose type is omitted becomes
  // Unknown even if it was generated as a base game.
  o.kind = KindOf(o.offerType);

  // Distribution subtype.
  switch (scenario) {
    case Scenario::Demo: o.distributionSubType = "Demo"; break;
    case Scenario::Trial: o.distributionSubType = rng.Pick(kTrialSubTypes); break;
    case Scenario::OnTheHouse: o.distributionSubType = "On the House"; break;
    case Scenario::UnknownType:
      // Two independent draws give 25% Alpha, 25% Beta and 50% Normal Game.
      o.distributionSubType = rng.Chance(500) ? (rng.Chance(500) ? "Alpha" : "Beta") : "Normal Game";
      break;
    default:
      // Other scenarios omit the subtype at 8 per mille; otherwise it reads 92% Normal Game and 8%
      // Full Game.
      if (rng.Chance(8)) {
        o.omitted |= kFieldDistributionSubType;
      } else {
        o.distributionSubType = rng.Chance(920) ? "Normal Game" : "Full Game";
      }
      break;
  }
  // Both flags are derived from the text, so a trial subtype from kTrialSubTypes sets trial
  // whatever its exact wording.
  o.onTheHouse = o.distributionSubType == "On the House";
  o.trial = o.distributionSubType.find("Trial") != std::string::npos;

  // The countries block's flags.
  switch (scenario) {
    case Scenario::NotPurchasable: o.purchasable = false; break;
    case Scenario::OnTheHouse: o.purchasable = rng.Chance(200); break;
    case Scenario::Trial: o.purchasable = rng.Chance(500); break;
    case Scenario::Demo: o.purchasable = rng.Chance(300); break;
    default: SetFlag(rng, o.purchasable, o.omitted, kFieldPurchasable, 985); break;
  }
  // Subscriptions and currency rarely carry a subscriber discount or gifting: 50 and 100 per
  // mille, against 450 and 550 for other kinds.
  const bool smallItem = kind == OfferKind::Subscription || kind == OfferKind::FictionalCurrency;
  SetFlag(rng, o.subscriberDiscount, o.omitted, kFieldSubscriberDiscount, smallItem ? 50 : 450);
  SetFlag(rng, o.giftable, o.omitted, kFieldGiftable, smallItem ? 100 : 550);

  // Store path.
  if (rng.Chance(8)) {
    o.omitted |= kFieldOfferPath;
  } else {
    o.offerPath = UniquePath(state, pathHead, pathTitle, pathTail);
  }

  // Release date of the first platform, and a Mac entry now and then.
  if (rng.Chance(5)) {
    o.omitted |= kFieldPlatforms | kFieldReleaseDate;
  } else if (rng.Chance(10)) {
    o.omitted |= kFieldReleaseDate;
  } else {
    o.releaseDate = MakeReleaseDate(rng, scenario == Scenario::OnTheHouse);
  }
  // A Mac entry needs a platforms array to sit in; it is added at 150 per mille.
  if (!(o.omitted & kFieldPlatforms) && rng.Chance(150)) {
    x.mac = true;
    x.macReleaseDate = MakeReleaseDate(rng, false);
  }

  // Languages.
  if (rng.Chance(10)) {
    o.omitted |= kFieldSoftwareLocales;
  } else if (!rng.Chance(5)) {
    o.softwareLocales = MakeLocales(rng, !rng.Chance(30));
  }

  // Descriptions.
  if (rng.Chance(20)) {
    o.omitted |= kFieldDescription;
  } else {
    o.descriptionEn = MakeDescription(rng, false, plainTitleEn);
    o.descriptionZh = MakeDescription(rng, true, plainTitleZh);
  }
  // Index 0 covers base games, demos and unknown types.
  const auto shortIndex = kind == OfferKind::ExtraContent ? 1u
                        : kind == OfferKind::Bundle ? 2u
                        : kind == OfferKind::FictionalCurrency ? 3u
                        : kind == OfferKind::Subscription ? 4u
                                                           : 0u;
  x.shortDescriptionEn = kShortEn[shortIndex];
  x.shortDescriptionZh = kShortZh[shortIndex];
  x.genre = std::string(rng.Pick(kGenres)) + "," + std::string(rng.Pick(kGenres));
  x.packArtBase = "https://store-assets.example.com/packart/" + x.masterTitleId + "/" + x.gameSlug + "_" + x.editionSlug;

  // Prices and sale.
  const std::int64_t usdCents = UsdCentsFor(rng, scenario, kind);
  int discount = 0;
  // Only priced offers with a store path can be on sale, since the on-sale search reports paths,
  // and NotPurchasable offers never are. Sale rates per mille are base 180, bundle 200, add-on
  // 120, currency 40, subscription 20, and 60 otherwise.
  if (usdCents > 0 && !o.offerPath.empty() && scenario != Scenario::NotPurchasable) {
    const std::uint32_t salePerMille = kind == OfferKind::BaseGame ? 180
                                     : kind == OfferKind::Bundle ? 200
                                     : kind == OfferKind::ExtraContent ? 120
                                     : kind == OfferKind::FictionalCurrency ? 40
                                     : kind == OfferKind::Subscription ? 20
                                                                         : 60;
    if (rng.Chance(salePerMille)) {
      static constexpr int kDiscounts[] = {20, 25, 33, 40, 50, 60, 66, 75, 80};
      discount = rng.Pick(kDiscounts);
      o.onSale = true;
    }
  }
  // Half of NotPurchasable offers get no region prices at all.
  if (scenario == Scenario::NotPurchasable && rng.Chance(500)) {
    // Announced but not yet on sale anywhere: no region prices it.
  } else {
    // Only On the House offers are forced to be sold in every region.
    o.prices = MakePrices(rng, usdCents, discount, scenario == Scenario::OnTheHouse);
  }

  // Uses o.kind, so a base game whose type text was omitted is never chosen as the main edition
  // for a ROW copy.
  if (scenario == Scenario::Base && o.kind == OfferKind::BaseGame && o.purchasable && !o.offerPath.empty()) {
    state.lastBaseGame = index;
  }
  return o;
}


}  // namespace

const std::array<StoreRegion, 24>& StoreRegions() { return kRegions; }

// Reserves each container for offerCount entries up front. Each offer is listed or not by the same
// state immediately after it is made, and before the next one, whose Duplicate draw reads
// data.offers.
StoreData GenerateStoreData(std::uint64_t seed, int offerCount) {
  StoreData data;
  data.seed = seed;
  // A count of zero or less returns the seed with no offers.
  if (offerCount <= 0) return data;
  data.offers.reserve(static_cast<std::size_t>(offerCount));
  GeneratorState state;
  state.idsLower.reserve(static_cast<std::size_t>(offerCount));
  state.paths.reserve(static_cast<std::size_t>(offerCount));
  state.listedLower.reserve(static_cast<std::size_t>(offerCount));
  for (int index = 0; index < offerCount; ++index) {
    GeneratedOffer offer = MakeOffer(seed, index, data.offers, state);
    offer.expectedInList = ListedByReader(offer, state);
    data.offers.push_back(std::move(offer));
  }
  return data;
}

// Linear scan over the offer's prices, which are in region order.
const RegionPrice* FindRegionPrice(const GeneratedOffer& offer, std::string_view countryCode) {
  for (const RegionPrice& price : offer.prices) {
    if (price.countryCode == countryCode) return &price;
  }
  return nullptr;
}

// Exact, case-sensitive match, and the first match wins, so a later duplicate with identical case
// is never returned.
const GeneratedOffer* FindOffer(const StoreData& data, std::string_view offerId) {
  for (const GeneratedOffer& offer : data.offers) {
    if (offer.offerId == offerId) return &offer;
  }
  return nullptr;
}

}  // namespace qlm::sim
