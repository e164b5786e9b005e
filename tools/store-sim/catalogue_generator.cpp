#include "catalogue_generator.h"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <unordered_set>
#include <utility>

namespace qlm::sim {
namespace {

// ---------------------------------------------------------------------------
// Randomness. SplitMix64 (Steele, Lea, Flood 2014): tiny, fast, and good
// enough for test data. Each offer draws from its own stream seeded from
// (seed, index), so an offer does not change when more offers follow it.
class Rng {
 public:
  explicit Rng(std::uint64_t state) : state_(state) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n) by multiply-shift of the top 32 bits (Lemire); the
  // bias for the small n used here is far below anything a test can see.
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
  }
  int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<std::uint32_t>(hi - lo + 1))); }
  // True with a probability of perMille / 1000.
  bool Chance(std::uint32_t perMille) { return Below(1000) < perMille; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<std::uint32_t>(N))];
  }

 private:
  std::uint64_t state_;
};

std::uint64_t OfferStreamSeed(std::uint64_t seed, int index) {
  Rng mixer(seed ^ (0xD1B54A32D192ED03ull * (static_cast<std::uint64_t>(index) + 1)));
  return mixer.Next();
}

// ---------------------------------------------------------------------------
// Vocabulary. Invented franchises with Traditional Chinese names; some carry
// "&amp;" exactly as the store writes an ampersand in names, some characters
// that code page 936 cannot show (é, ö, ™, ®).

enum class Mark { None, Tm, Reg };

struct Franchise {
  std::string_view en;
  std::string_view zh;
  std::string_view slug;
  std::string_view developer;
  Mark mark;
};

constexpr Franchise kFranchises[] = {
    {"Starfall Legion", "星隕軍團", "starfall-legion", "Northgate Studios", Mark::Tm},
    {"Ironclad Racing", "鐵甲競速", "ironclad-racing", "Tarmac Works", Mark::Reg},
    {"Harbor Kings", "港口之王", "harbor-kings", "Bluewharf Games", Mark::None},
    {"Ember Knights", "餘燼騎士", "ember-knights", "Cinder Forge", Mark::Tm},
    {"Skyward Colonies", "天際殖民地", "skyward-colonies", "Stratos Interactive", Mark::None},
    {"Deepwater Protocol", "深水協定", "deepwater-protocol", "Fathom Labs", Mark::Tm},
    {"Gridiron Pro", "美式足球職業聯賽", "gridiron-pro", "Endzone Sports", Mark::Reg},
    {"Tidebreaker", "破浪者", "tidebreaker", "Saltmarsh Games", Mark::None},
    {"Lanterns of Vael", "維爾之燈", "lanterns-of-vael", "Gloam House", Mark::Tm},
    {"Neon Syndicate", "霓虹集團", "neon-syndicate", "Voltline", Mark::None},
    {"Pocket Kingdoms", "口袋王國", "pocket-kingdoms", "Tinycrown Games", Mark::Reg},
    {"Frostline", "霜線", "frostline", "Polar Byte", Mark::Tm},
    {"Garden Siege", "花園圍城", "garden-siege", "Sprout Studio", Mark::Tm},
    {"Velocity Unbound", "極速無界", "velocity-unbound", "Tarmac Works", Mark::Reg},
    {"The Hollow Crown", "空王冠", "the-hollow-crown", "Gloam House", Mark::None},
    {"Mech Arena Tactics", "機甲競技場戰術", "mech-arena-tactics", "Servo Games", Mark::Tm},
    {"Swords &amp; Sorcery", "劍&amp;魔法", "swords-and-sorcery", "Old Tower Games", Mark::Tm},
    {"Cities &amp; Citizens", "城市 &amp; 市民", "cities-and-citizens", "Civic Software", Mark::Reg},
    {"Outpost Zero", "零號前哨", "outpost-zero", "Fathom Labs", Mark::None},
    {"Whisper Woods", "低語森林", "whisper-woods", "Mosslight", Mark::None},
    {"Rally Heritage", "拉力傳承", "rally-heritage", "Endzone Sports", Mark::Reg},
    {"Quantum Drift", "量子漂移", "quantum-drift", "Voltline", Mark::Tm},
    {"Château Noir", "黑色城堡", "chateau-noir", "Maison Pixel", Mark::None},
    {"Björn's Saga", "比約恩傳奇", "bjorns-saga", "Nordvik Interactive", Mark::Tm},
};

struct Sequel {
  std::string_view en;
  std::string_view zh;
  std::string_view slug;  // appended to the franchise slug
};

constexpr Sequel kSequels[] = {
    {"", "", ""},
    {" 2", " 2", "-2"},
    {" 3", " 3", "-3"},
    {" II", " II", "-ii"},
    {": Rising Tide", "：怒潮", "-rising-tide"},
    {": Dark Horizon", "：黑暗地平線", "-dark-horizon"},
    {" 4", " 4", "-4"},
    {" Remastered", " 重製版", "-remastered"},
    {": Origins", "：起源", "-origins"},
    {" Online", " Online", "-online"},
};

struct Phrase {
  std::string_view en;
  std::string_view zh;
  std::string_view slug;
  std::string_view item;  // the piece that goes into the internal name
};

constexpr Phrase kEditions[] = {
    {"", "", "standard-edition", "Standard"},
    {" Standard Edition", " 標準版", "standard-edition", "Standard"},
    {" Deluxe Edition", " 豪華版", "deluxe-edition", "Deluxe"},
    {" Ultimate Edition", " 終極版", "ultimate-edition", "Ultimate"},
    {" Gold Edition", " 黃金版", "gold-edition", "Gold"},
    {" Digital Deluxe Edition", " 數位豪華版", "digital-deluxe-edition", "DigitalDeluxe"},
    {" Game of the Year Edition", " 年度版", "game-of-the-year-edition", "GOTY"},
    {" Champions Edition", " 冠軍版", "champions-edition", "Champions"},
};

constexpr Phrase kAddOns[] = {
    {"Season Pass", "季票", "season-pass", "SeasonPass"},
    {"Iron Tide Expansion", "鐵潮擴充包", "iron-tide-expansion", "IronTide"},
    {"Frozen Frontier", "冰封邊境", "frozen-frontier", "FrozenFrontier"},
    {"Original Soundtrack", "原聲帶", "original-soundtrack", "OST"},
    {"Weapons Pack", "武器包", "weapons-pack", "Weapons"},
    {"Legacy Skins Bundle", "經典外觀組合", "legacy-skins-bundle", "LegacySkins"},
    {"Map Pack: Coastline", "地圖包：海岸線", "map-pack-coastline", "MapCoast"},
    {"Digital Art Book", "數位美術設定集", "digital-art-book", "ArtBook"},
    {"Story Chapter 3", "故事章節 3", "story-chapter-3", "Chapter3"},
    {"Shortcut Kit", "捷徑組合包", "shortcut-kit", "Shortcut"},
    {"Vehicle &amp; Gear Pack", "載具&amp;裝備包", "vehicle-and-gear-pack", "VehicleGear"},
    {"Pre-order Bonus", "預購獎勵", "pre-order-bonus", "Preorder"},
    {"Booster Pack", "加速包", "booster-pack", "Booster"},
    {"Character Pass", "角色通行證", "character-pass", "CharPass"},
};

constexpr Phrase kBundles[] = {
    {" Bundle", " 同捆包", "bundle", "Bundle"},
    {" Complete Collection", " 完全合輯", "complete-collection", "Complete"},
    {" Starter Pack &amp; Season Pass", " 新手包&amp;季票", "starter-pack-and-season-pass", "StarterSeason"},
    {" Trilogy", " 三部曲", "trilogy", "Trilogy"},
    {" Double Pack", " 雙重包", "double-pack", "DoublePack"},
};

constexpr Phrase kCurrencies[] = {
    {" – 500 Crowns", " – 500 皇冠幣", "500-crowns", "500Crowns"},
    {" – 1,050 Crowns", " – 1,050 皇冠幣", "1050-crowns", "1050Crowns"},
    {" – 2,200 Points", " – 2,200 點數", "2200-points", "2200Points"},
    {" – 5,750 Points", " – 5,750 點數", "5750-points", "5750Points"},
    {" – 12,000 Gems", " – 12,000 寶石", "12000-gems", "12000Gems"},
};

constexpr Phrase kSubscriptions[] = {
    {"Vault Pass Basic – 1 Month", "寶庫通行證 基本會員 – 1 個月", "basic-1-month", "Basic1M"},
    {"Vault Pass Basic – 12 Months", "寶庫通行證 基本會員 – 12 個月", "basic-12-months", "Basic12M"},
    {"Vault Pass Premier – 1 Month", "寶庫通行證 頂級會員 – 1 個月", "premier-1-month", "Premier1M"},
    {"Vault Pass Premier – 12 Months", "寶庫通行證 頂級會員 – 12 個月", "premier-12-months", "Premier12M"},
};

constexpr std::string_view kUnknownTypes[] = {"Game Time", "Alpha", "Beta Access", "base game", "Expansion"};
constexpr std::string_view kTrialSubTypes[] = {"Limited Trial", "Game Time Trial", "Limited Weekend Trial", "Free Trial"};
constexpr std::string_view kGenres[] = {"Action", "Shooter", "Racing", "Sports", "Strategy", "Simulation", "RPG", "Adventure", "Puzzle", "Family"};

// Locale codes in the order the store lists them; the last two are codes a
// language table is unlikely to know.
constexpr std::string_view kLocales[] = {
    "ar_SA", "cs_CZ", "da_DK", "de_DE", "el_GR", "en_GB", "en_US", "es_ES", "es_MX", "fi_FI",
    "fr_CA", "fr_FR", "hu_HU", "it_IT", "ja_JP", "ko_KR", "nl_NL", "no_NO", "pl_PL", "pt_BR",
    "pt_PT", "ru_RU", "sv_SE", "th_TH", "tr_TR", "zh_CN", "zh_TW", "en_AU", "nb_NO",
};

constexpr std::string_view kSentencesEn[] = {
    "Step into the world of {T} and forge a legend of your own.",
    "Command a squad of elite specialists across twelve hand-crafted campaigns.",
    "Race through neon-lit city streets at more than 300 km/h.",
    "Build, trade and conquer in a living sandbox that reacts to every decision you make.",
    "Team up with up to three friends in seamless online co-op.",
    "Includes the complete soundtrack by an award-winning composer.",
    "Unlock more than 150 weapons, vehicles and cosmetic items as you progress.",
    "Dynamic weather, day-night cycles and fully destructible environments change every match.",
    "Master a deep combat system that rewards timing, positioning and creativity.",
    "Explore a vast open world full of secrets, side stories and hidden treasure.",
    "Compete in ranked seasons and climb the global leaderboards.",
    "Customise every detail of your character, from armour to emotes.",
    "An internet connection and a store account are required for online modes.",
    "This content requires the base game and the latest update.",
    "Contains in-game purchases; some items can also be earned by playing.",
    "Winner of more than 40 \\\"Game of the Year\\\" awards.",
    "Supports 4K resolution, HDR and ultra-wide monitors.",
    "Now with cross-play, improved matchmaking and a brand-new photo mode.",
};

constexpr std::string_view kSentencesZh[] = {
    "踏入{T}的世界，打造屬於你的傳奇。",
    "指揮精英特種小隊，橫跨十二個精心打造的戰役。",
    "以超過每小時 300 公里的速度馳騁於霓虹閃爍的城市街道。",
    "在會對你每個決定做出反應的生動沙盒中建造、交易並征服。",
    "與最多三位好友進行無縫線上合作。",
    "收錄由獲獎作曲家打造的完整原聲帶。",
    "隨著進度解鎖超過 150 種武器、載具與外觀道具。",
    "動態天氣、晝夜循環與可完全破壞的環境讓每場對戰都不一樣。",
    "精通講究時機、走位與創意的深度戰鬥系統。",
    "探索充滿秘密、支線故事與隱藏寶藏的廣闊開放世界。",
    "參加排位賽季，登上全球排行榜。",
    "自訂角色的每個細節，從盔甲到表情動作。",
    "線上模式需要網路連線與商店帳號。",
    "此內容需要主程式及最新更新。",
    "包含遊戲內購買；部分道具亦可透過遊玩取得。",
    "榮獲超過 40 項「年度遊戲」大獎。",
    "支援 4K 解析度、HDR 與超寬螢幕。",
    "現已支援跨平台遊玩、改良的配對機制與全新拍照模式。",
};

constexpr std::string_view kShortEn[] = {
    "The definitive edition of a modern classic.",
    "New content, new challenges, the same legendary gameplay.",
    "Everything you need to get started, in one package.",
    "Top up your in-game balance instantly.",
    "Play a growing library of games for one monthly price.",
};
constexpr std::string_view kShortZh[] = {
    "現代經典的決定版。",
    "全新內容、全新挑戰，同樣傳奇的遊戲體驗。",
    "開始遊玩所需的一切，一次收錄。",
    "立即儲值遊戲內貨幣。",
    "以每月固定價格暢玩不斷擴充的遊戲庫。",
};

// ---------------------------------------------------------------------------
// Regions and their price rules. Prices are computed in hundredths of the
// currency from a US dollar price with integer arithmetic only, so every
// platform gets the same digits: amount = usd * factor / 1000, rounded to the
// currency's usual step, minus a "charm" ending (59.99 rather than 60).

constexpr std::array<StoreRegion, 24> kRegions = {{
    {"TW", "TWD"}, {"HK", "HKD"}, {"KR", "KRW"}, {"SG", "SGD"}, {"JP", "JPY"}, {"RU", "RUB"},
    {"TH", "THB"}, {"US", "USD"}, {"EU", "EUR"}, {"GB", "GBP"}, {"AU", "AUD"}, {"PL", "PLN"},
    {"SE", "SEK"}, {"NO", "NOK"}, {"BR", "BRL"}, {"IN", "INR"}, {"ZA", "ZAR"}, {"CA", "CAD"},
    {"PH", "PHP"}, {"MY", "MYR"}, {"AR", "ARS"}, {"TR", "TRY"}, {"VN", "VND"}, {"UY", "UYU"},
}};

struct PriceRule {
  std::int64_t factorMilli;  // currency units per US dollar, times 1000
  std::int64_t step;         // rounding step, in hundredths
  std::int64_t ending;       // subtracted after rounding, in hundredths
  int decimals;              // digits after the point in the service's text
};

// Same order as kRegions. Magnitudes follow real regional store pricing
// (a 59.99 USD game is about 1790 TWD, 66000 KRW, 7980 JPY, 1190000 VND).
constexpr std::array<PriceRule, 24> kPriceRules = {{
    {29840, 1000, 0, 0},       // TWD 1790
    {7800, 100, 0, 2},         // HKD 468.00
    {1100000, 10000, 0, 0},    // KRW 66000
    {1165, 10, 0, 2},          // SGD 69.90
    {133000, 1000, 0, 0},      // JPY 7980
    {66700, 10000, 100, 0},    // RUB 3999
    {28200, 1000, 0, 0},       // THB 1690
    {1000, 100, 1, 2},         // USD 59.99
    {1000, 100, 1, 2},         // EUR 59.99
    {833, 100, 1, 2},          // GBP 49.99
    {1500, 100, 5, 2},         // AUD 89.95
    {4150, 100, 0, 2},         // PLN 249.00
    {10000, 1000, 100, 2},     // SEK 599.00
    {10000, 1000, 100, 2},     // NOK 599.00
    {3320, 100, 0, 2},         // BRL 199.00
    {58330, 10000, 100, 0},    // INR 3499
    {13320, 1000, 100, 2},     // ZAR 799.00
    {1333, 100, 1, 2},         // CAD 79.99
    {41500, 1000, 0, 2},       // PHP 2490.00
    {3650, 100, 0, 2},         // MYR 219.00
    {50000, 1000, 100, 2},     // ARS 2999.00
    {4150, 100, 0, 2},         // TRY 249.00
    {19840000, 100000, 0, 0},  // VND 1190000
    {33330, 1000, 100, 2},     // UYU 1999.00
}};

std::int64_t RegionalHundredths(std::int64_t usdCents, const PriceRule& rule) {
  if (usdCents <= 0) return 0;
  const std::int64_t raw = usdCents * rule.factorMilli / 1000;
  std::int64_t rounded = (raw + rule.step / 2) / rule.step * rule.step;
  if (rounded < rule.step) rounded = rule.step;
  if (rounded > rule.ending) rounded -= rule.ending;
  return rounded;
}

std::string FormatHundredths(std::int64_t hundredths, int decimals) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, hundredths / 100);
  (void)ec;
  std::string text(buffer, end);
  if (decimals == 2) {
    const auto cents = static_cast<int>(hundredths % 100);
    text += '.';
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Text helpers.

void AppendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

std::string IntText(std::int64_t value, int width = 0) {
  std::string digits;
  AppendInt(digits, value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i.
// The texts here are our own, so they are valid UTF-8.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  std::uint32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1Fu) : extra == 2 ? (lead & 0x0Fu) : (lead & 0x07u);
  ++i;
  for (; extra > 0 && i < text.size(); --extra, ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
  return cp;
}

void AppendUnicodeEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xFu];
}

// How a name is written between the quotes of the catalogue.
enum class NameStyle {
  Plain,          // UTF-8 as is; quotes escaped
  EscapeMarks,    // ™ and ® written as \u2122 and \u00ae
  EscapeNonAscii, // every non-ASCII character as \uXXXX (surrogate pairs above U+FFFF)
};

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
    const std::uint32_t cp = NextCodePoint(text, i);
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

std::string_view MarkText(Mark mark) {
  switch (mark) {
    case Mark::Tm: return "™";
    case Mark::Reg: return "®";
    case Mark::None: break;
  }
  return "";
}

// Internal names never hold "ROW" by accident: the reader lists every offer
// whose internal name does, so only ROW editions may.
std::string InternalName(std::string name, bool rowEdition) {
  ReplaceAll(name, "&amp;", "and");
  ReplaceAll(name, "™", "");
  ReplaceAll(name, "®", "");
  ReplaceAll(name, "\"", "");
  if (!rowEdition) ReplaceAll(name, "ROW", "Row");
  return name;
}

// ---------------------------------------------------------------------------
// Generation.

enum class Scenario {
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

struct GeneratorState {
  std::unordered_set<std::string> idsLower;     // every id handed out, letter case folded
  std::unordered_set<std::string> paths;        // every store path handed out
  std::unordered_set<std::string> listedLower;  // ids a reader would have listed so far
  int lastBaseGame = -1;                        // index of the latest priced base game
};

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
  std::string path = std::string(head) + std::string(title) + std::string(tail);
  for (int n = 2; !state.paths.insert(path).second; ++n) {
    path = std::string(head) + std::string(title) + "-r" + IntText(n) + std::string(tail);
  }
  return path;
}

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
  const std::uint32_t breadth = roll * roll / 100;
  constexpr std::size_t kCommon = 27;            // the codes before the two rare ones
  for (std::size_t k = 0; k < std::size(kLocales); ++k) {
    const std::string_view code = kLocales[k];
    bool take;
    if (code == "en_US") {
      take = english;
    } else if (k >= kCommon) {
      take = rng.Chance(15);
    } else {
      take = rng.Below(100) < breadth;
    }
    if (take) locales.emplace_back(code);
  }
  return locales;
}

std::string MakeDescription(Rng& rng, bool chinese, std::string_view title) {
  const auto& bank = chinese ? kSentencesZh : kSentencesEn;
  constexpr std::uint32_t kBankSize = static_cast<std::uint32_t>(std::size(kSentencesEn));
  std::string text = "<p>";
  const int sentences = rng.Between(2, chinese ? 6 : 5);
  const std::uint32_t first = rng.Below(kBankSize);
  for (int s = 0; s < sentences; ++s) {
    std::string sentence(bank[(first + static_cast<std::uint32_t>(s) * 7u) % kBankSize]);
    ReplaceAll(sentence, "{T}", title);
    if (s > 0 && !chinese) text += ' ';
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

bool ListedByReader(const GeneratedOffer& offer, GeneratorState& state) {
  const bool qualifies = offer.purchasable || offer.itemName.find("ROW") != std::string::npos ||
                         offer.distributionSubType == "On the House";
  if (!qualifies) return false;
  if (offer.distributionSubType.find("Trial") != std::string::npos) return false;
  if (offer.offerType == "DEMO") return false;
  return state.listedLower.insert(LowerAscii(offer.offerId)).second;
}

OfferKind KindOf(std::string_view offerType) {
  if (offerType == "Base Game") return OfferKind::BaseGame;
  if (offerType == "Extra Content") return OfferKind::ExtraContent;
  if (offerType == "Bundle") return OfferKind::Bundle;
  if (offerType == "Fictional Currency") return OfferKind::FictionalCurrency;
  if (offerType == "Subscription") return OfferKind::Subscription;
  if (offerType == "DEMO") return OfferKind::Demo;
  return OfferKind::Unknown;
}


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
  Rng rng(OfferStreamSeed(seed, index));
  Scenario scenario = PickScenario(rng, index);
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
    case Scenario::OnTheHouse: kind = rng.Chance(800) ? OfferKind::BaseGame : OfferKind::ExtraContent; break;
    case Scenario::Duplicate:
    case Scenario::NotPurchasable: kind = rng.Chance(500) ? OfferKind::BaseGame : OfferKind::ExtraContent; break;
    default: break;
  }

  // Identifier: a duplicate repeats an earlier offer's id, sometimes in
  // other letter case (the store's ids are not case-consistent).
  if (scenario == Scenario::Duplicate) {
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
  if (rng.Chance(80)) o.nameZh = o.nameEn;  // never localised: the Chinese store shows the English name

  const std::uint32_t styleRoll = rng.Below(1000);
  const NameStyle style = styleRoll < 60 ? NameStyle::EscapeMarks
                        : styleRoll < 75 ? NameStyle::EscapeNonAscii
                                         : NameStyle::Plain;
  o.nameEnJson = JsonWritten(o.nameEn, style);
  o.nameZhJson = JsonWritten(o.nameZh, style);
  if (rng.Chance(10)) {
    o.omitted |= kFieldDisplayName;
    o.nameEnJson.clear();
    o.nameZhJson.clear();
  }

  // Internal name: usually the English name, sometimes a build-style code
  // (unless the code would spell "ROW" by accident).
  std::string code = x.gameSlug + "_" + itemPiece + "_PC";
  ReplaceAll(code, "-", "_");
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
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
  o.kind = KindOf(o.offerType);

  // Distribution subtype.
  switch (scenario) {
    case Scenario::Demo: o.distributionSubType = "Demo"; break;
    case Scenario::Trial: o.distributionSubType = rng.Pick(kTrialSubTypes); break;
    case Scenario::OnTheHouse: o.distributionSubType = "On the House"; break;
    case Scenario::UnknownType:
      o.distributionSubType = rng.Chance(500) ? (rng.Chance(500) ? "Alpha" : "Beta") : "Normal Game";
      break;
    default:
      if (rng.Chance(8)) {
        o.omitted |= kFieldDistributionSubType;
      } else {
        o.distributionSubType = rng.Chance(920) ? "Normal Game" : "Full Game";
      }
      break;
  }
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
  if (scenario == Scenario::NotPurchasable && rng.Chance(500)) {
    // Announced but not yet on sale anywhere: no region prices it.
  } else {
    o.prices = MakePrices(rng, usdCents, discount, scenario == Scenario::OnTheHouse);
  }

  if (scenario == Scenario::Base && o.kind == OfferKind::BaseGame && o.purchasable && !o.offerPath.empty()) {
    state.lastBaseGame = index;
  }
  return o;
}

void AppendJsonString(std::string& out, std::string_view key, std::string_view writtenValue) {
  out += '"';
  out += key;
  out += "\":\"";
  out += writtenValue;
  out += '"';
}

void AppendFlag(std::string& out, std::string_view key, bool value, bool omitted) {
  if (omitted) return;
  out += ",\"";
  out += key;
  out += value ? "\":\"Y\"" : "\":\"N\"";
}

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
  if (region != nullptr) out += region->currencyCode;
  out += '"';
  AppendFlag(out, "isPurchasable", o.purchasable, (o.omitted & kFieldPurchasable) != 0);
  AppendFlag(out, "hasSubscriberDiscount", o.subscriberDiscount, (o.omitted & kFieldSubscriberDiscount) != 0);
  AppendFlag(out, "giftable", o.giftable, (o.omitted & kFieldGiftable) != 0);
  if (region != nullptr) {
    const RegionPrice* price = FindRegionPrice(o, region->countryCode);
    if (price != nullptr && price->hasPrice) {
      out += ",\"catalogPrice\":";
      out += price->originalAmount;
    }
  }
  out += '}';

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

const std::array<StoreRegion, 24>& StoreRegions() { return kRegions; }

StoreData GenerateStoreData(std::uint64_t seed, int offerCount) {
  StoreData data;
  data.seed = seed;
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

std::string CatalogueJson(const StoreData& data, std::string_view language, std::string_view countryCode) {
  const bool chinese = language.substr(0, 2) == "zh";
  const StoreRegion* region = nullptr;
  for (const StoreRegion& r : kRegions) {
    if (r.countryCode == countryCode) region = &r;
  }
  const std::string countryWritten = JsonWritten(countryCode, NameStyle::Plain);
  const std::string languageWritten = JsonWritten(language, NameStyle::Plain);

  std::string out;
  out.reserve(data.offers.size() * 1700 + 256);
  out += "{\"storeId\":\"PCWIN_MAC\",\"country\":\"";
  out += countryWritten;
  out += "\",\"locale\":\"";
  out += languageWritten;
  out += "\",\"currency\":\"";
  if (region != nullptr) out += region->currencyCode;
  out += "\",\"lastModified\":\"2021-06-01T00:00:00Z\",\"offerCount\":";
  AppendInt(out, static_cast<std::int64_t>(data.offers.size()));
  out += ",\"offers\":[\n";
  for (std::size_t i = 0; i < data.offers.size(); ++i) {
    if (i > 0) out += ",\n";
    AppendOffer(out, data.offers[i], chinese, countryWritten, region);
  }
  out += "\n]}\n";
  return out;
}

std::string GenerateCatalogueJson(std::uint64_t seed, int offers) {
  return CatalogueJson(GenerateStoreData(seed, offers), "zh_TW", "TW");
}

const RegionPrice* FindRegionPrice(const GeneratedOffer& offer, std::string_view countryCode) {
  for (const RegionPrice& price : offer.prices) {
    if (price.countryCode == countryCode) return &price;
  }
  return nullptr;
}

const GeneratedOffer* FindOffer(const StoreData& data, std::string_view offerId) {
  for (const GeneratedOffer& offer : data.offers) {
    if (offer.offerId == offerId) return &offer;
  }
  return nullptr;
}

}  // namespace qlm::sim
