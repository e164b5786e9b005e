#pragma once
// The store data generator's building blocks: its random streams, the
// invented names and texts offers are made of, the regions with their price
// rules, and the small text helpers the generator and the JSON writer share.
// Internal to the store data library.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue_generator.h"

namespace qlm::sim::detail {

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

inline std::uint64_t OfferStreamSeed(std::uint64_t seed, int index) {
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

inline constexpr Franchise kFranchises[] = {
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

inline constexpr Sequel kSequels[] = {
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

inline constexpr Phrase kEditions[] = {
    {"", "", "standard-edition", "Standard"},
    {" Standard Edition", " 標準版", "standard-edition", "Standard"},
    {" Deluxe Edition", " 豪華版", "deluxe-edition", "Deluxe"},
    {" Ultimate Edition", " 終極版", "ultimate-edition", "Ultimate"},
    {" Gold Edition", " 黃金版", "gold-edition", "Gold"},
    {" Digital Deluxe Edition", " 數位豪華版", "digital-deluxe-edition", "DigitalDeluxe"},
    {" Game of the Year Edition", " 年度版", "game-of-the-year-edition", "GOTY"},
    {" Champions Edition", " 冠軍版", "champions-edition", "Champions"},
};

inline constexpr Phrase kAddOns[] = {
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

inline constexpr Phrase kBundles[] = {
    {" Bundle", " 同捆包", "bundle", "Bundle"},
    {" Complete Collection", " 完全合輯", "complete-collection", "Complete"},
    {" Starter Pack &amp; Season Pass", " 新手包&amp;季票", "starter-pack-and-season-pass", "StarterSeason"},
    {" Trilogy", " 三部曲", "trilogy", "Trilogy"},
    {" Double Pack", " 雙重包", "double-pack", "DoublePack"},
};

inline constexpr Phrase kCurrencies[] = {
    {" – 500 Crowns", " – 500 皇冠幣", "500-crowns", "500Crowns"},
    {" – 1,050 Crowns", " – 1,050 皇冠幣", "1050-crowns", "1050Crowns"},
    {" – 2,200 Points", " – 2,200 點數", "2200-points", "2200Points"},
    {" – 5,750 Points", " – 5,750 點數", "5750-points", "5750Points"},
    {" – 12,000 Gems", " – 12,000 寶石", "12000-gems", "12000Gems"},
};

inline constexpr Phrase kSubscriptions[] = {
    {"Vault Pass Basic – 1 Month", "寶庫通行證 基本會員 – 1 個月", "basic-1-month", "Basic1M"},
    {"Vault Pass Basic – 12 Months", "寶庫通行證 基本會員 – 12 個月", "basic-12-months", "Basic12M"},
    {"Vault Pass Premier – 1 Month", "寶庫通行證 頂級會員 – 1 個月", "premier-1-month", "Premier1M"},
    {"Vault Pass Premier – 12 Months", "寶庫通行證 頂級會員 – 12 個月", "premier-12-months", "Premier12M"},
};

inline constexpr std::string_view kUnknownTypes[] = {"Game Time", "Alpha", "Beta Access", "base game", "Expansion"};
inline constexpr std::string_view kTrialSubTypes[] = {"Limited Trial", "Game Time Trial", "Limited Weekend Trial", "Free Trial"};
inline constexpr std::string_view kGenres[] = {"Action", "Shooter", "Racing", "Sports", "Strategy", "Simulation", "RPG", "Adventure", "Puzzle", "Family"};

// Locale codes in the order the store lists them; the last two are codes a
// language table is unlikely to know.
inline constexpr std::string_view kLocales[] = {
    "ar_SA", "cs_CZ", "da_DK", "de_DE", "el_GR", "en_GB", "en_US", "es_ES", "es_MX", "fi_FI",
    "fr_CA", "fr_FR", "hu_HU", "it_IT", "ja_JP", "ko_KR", "nl_NL", "no_NO", "pl_PL", "pt_BR",
    "pt_PT", "ru_RU", "sv_SE", "th_TH", "tr_TR", "zh_CN", "zh_TW", "en_AU", "nb_NO",
};

inline constexpr std::string_view kSentencesEn[] = {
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

inline constexpr std::string_view kSentencesZh[] = {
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

inline constexpr std::string_view kShortEn[] = {
    "The definitive edition of a modern classic.",
    "New content, new challenges, the same legendary gameplay.",
    "Everything you need to get started, in one package.",
    "Top up your in-game balance instantly.",
    "Play a growing library of games for one monthly price.",
};
inline constexpr std::string_view kShortZh[] = {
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

inline constexpr std::array<StoreRegion, 24> kRegions = {{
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
inline constexpr std::array<PriceRule, 24> kPriceRules = {{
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

inline std::int64_t RegionalHundredths(std::int64_t usdCents, const PriceRule& rule) {
  if (usdCents <= 0) return 0;
  const std::int64_t raw = usdCents * rule.factorMilli / 1000;
  std::int64_t rounded = (raw + rule.step / 2) / rule.step * rule.step;
  if (rounded < rule.step) rounded = rule.step;
  if (rounded > rule.ending) rounded -= rule.ending;
  return rounded;
}

inline std::string FormatHundredths(std::int64_t hundredths, int decimals) {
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

inline void AppendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

inline std::string IntText(std::int64_t value, int width = 0) {
  std::string digits;
  AppendInt(digits, value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

inline void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}


inline std::string_view MarkText(Mark mark) {
  switch (mark) {
    case Mark::Tm: return "™";
    case Mark::Reg: return "®";
    case Mark::None: break;
  }
  return "";
}

// Internal names never hold "ROW" by accident: the reader lists every offer
// whose internal name does, so only ROW editions may.
inline std::string InternalName(std::string name, bool rowEdition) {
  ReplaceAll(name, "&amp;", "and");
  ReplaceAll(name, "™", "");
  ReplaceAll(name, "®", "");
  ReplaceAll(name, "\"", "");
  if (!rowEdition) ReplaceAll(name, "ROW", "Row");
  return name;
}


}  // namespace qlm::sim::detail
