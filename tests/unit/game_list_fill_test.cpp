// The catalogue made into the game list: which offers are listed, what each
// row shows, the order, the captions and the messages, against the in-memory
// toolkit.
#include "catalogue/game_list_fill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "window/memory_toolkit.h"
#include "window/window_layout.h"
#include "catalogue_generator.h"
#include "store_pages.h"

namespace qlm {
namespace {

// One offer of a test catalogue. Texts are written between the quotes as
// given (so a name may carry JSON escapes); nullopt leaves the field out.
struct Offer {
  // The defaults form a purchasable base game with a display name, release date and one locale,
  // which gets listed; each test changes only the fields it checks.
  std::optional<std::string> offerId = "Origin.OFR.50.0000001";
  std::optional<std::string> offerType = "Base Game";
  std::optional<std::string> itemName = "Item";
  std::optional<std::string> subType = "Normal Game";
  std::optional<std::string> purchasable = "Y";
  std::optional<std::string> discount = "N";
  std::optional<std::string> giftable = "N";
  std::optional<std::string> path = "/game/standard";
  std::optional<std::string> name = "Game";
  std::optional<std::string> releaseDate = "2019-11-15T07:00:00Z";
  // nullopt leaves softwareLocales out of the JSON altogether, while an empty vector writes an
  // empty array.
  std::optional<std::vector<std::string>> locales = std::vector<std::string>{"en_US"};
};

// Appends "key":"value" with a comma unless the object was just opened; the value is pasted raw,
// so it may carry JSON escapes, and out must not be empty since back() is read.
void Member(std::string& out, const char* key, const std::optional<std::string>& value) {
  if (!value) return;
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":\"" + *value + '"';
}

// The nested countries and i18n objects and the one-entry platforms array are always written, even
// when every member inside them is left out.
std::string OfferJson(const Offer& o) {
  std::string out = "{";
  Member(out, "offerId", o.offerId);
  Member(out, "offerType", o.offerType);
  Member(out, "itemName", o.itemName);
  Member(out, "gameDistributionSubType", o.subType);
  Member(out, "offerPath", o.path);
  // When all earlier top-level members are left out, out is still "{", so this check keeps the
  // countries member from following a stray comma.
  if (out.back() != '{') out += ',';
  out += "\"countries\":{";
  Member(out, "isPurchasable", o.purchasable);
  Member(out, "hasSubscriberDiscount", o.discount);
  Member(out, "giftable", o.giftable);
  out += "},\"i18n\":{";
  Member(out, "displayName", o.name);
  // The platforms array always holds one PCWIN entry, with releaseDate added only when present.
  out += "},\"platforms\":[{\"platform\":\"PCWIN\"";
  Member(out, "releaseDate", o.releaseDate);
  out += "}]";
  if (o.locales) {
    out += ",\"softwareLocales\":[";
    for (std::size_t j = 0; j < o.locales->size(); ++j) out += (j ? ",\"" : "\"") + (*o.locales)[j] + '"';
    out += ']';
  }
  return out + '}';
}

// Wraps the offer objects in the top-level {"offers":[...]} document, comma-separated in the given
// order.
std::string CatalogueOf(const std::vector<Offer>& offers) {
  std::string out = R"({"offers":[)";
  for (std::size_t i = 0; i < offers.size(); ++i) out += (i ? "," : "") + OfferJson(offers[i]);
  return out + "]}";
}

constexpr std::string_view kCaptionBase = "Quillmarsh Ver." QLM_VERSION_TEXT;

// A started program as the catalogue worker finds it: caption base set, the
// window disabled, waits skipped.
struct Loader {
  MemoryToolkit ui;
  // Tests add on-sale paths and a total text before filling; without them the feed is empty.
  OnSaleFeedResult onSale;  // the feed the rows are marked with; none ran
  std::optional<CatalogueContents> contents;  // what the last Fill found

  // Skipping waits keeps FillGameList from sleeping, though the waits are still recorded; the
  // window starts disabled so tests can see the fill enable it again.
  Loader() {
    ui.SetWaitsSkipped(true);
    ui.SetEnabled(kMainWindow, false);
  }

  // Returns false when FillGameList gives no contents, which is how a parse failure shows.
  bool Fill(std::string catalogue, FillOptions options = {}) {
    contents = FillGameList(ui, std::move(catalogue), kCaptionBase, onSale, options);
    return contents.has_value();
  }
  bool Fill(const std::vector<Offer>& offers, FillOptions options = {}) { return Fill(CatalogueOf(offers), options); }

  std::vector<std::string> Column(int column) { return ui.List().ColumnTexts(column); }
  RowTexts Row(int row) { return ui.List().RowCells(row); }
};

Offer WithId(Offer offer, std::string id) {
  offer.offerId = std::move(id);
  return offer;
}

// --- Which offers are listed -------------------------------------------------

struct ListingCase {
  const char* what;
  Offer offer;
  bool listed;
};

// Applies a lambda to a default Offer so each listing case states only the fields that differ.
Offer Make(auto&& change) {
  Offer offer;
  change(offer);
  return offer;
}

// As these cases show, an offer is listed when isPurchasable is exactly "Y". Otherwise it needs
// "ROW" in its itemName or the subtype "On the House". A subtype holding "Trial" or an offerType
// of exactly "DEMO" keeps it out even then. All these matches are case-sensitive, and an offer
// without an id is still listed.
TEST(FillGameListTest, QualificationAndSkipRulesInOrder) {
  const ListingCase cases[] = {
      {"purchasable", Offer{}, true},
      {"not purchasable, ROW edition", Make([](Offer& o) { o.purchasable = "N"; o.itemName = "Game ROW"; }), true},
      {"not purchasable, on the house", Make([](Offer& o) { o.purchasable = "N"; o.subType = "On the House"; }), true},
      {"not purchasable, nothing else", Make([](Offer& o) { o.purchasable = "N"; }), false},
      {"purchasable flag missing", Make([](Offer& o) { o.purchasable.reset(); }), false},
      {"purchasable in lower case", Make([](Offer& o) { o.purchasable = "y"; }), false},
      {"\"row\" is not \"ROW\"", Make([](Offer& o) { o.purchasable = "N"; o.itemName = "Game row"; }), false},
      {"trial, purchasable", Make([](Offer& o) { o.subType = "Limited Trial"; }), false},
      {"trial of a ROW edition", Make([](Offer& o) { o.purchasable = "N"; o.itemName = "G ROW"; o.subType = "Free Trial"; }), false},
      {"\"trial\" in lower case is no trial", Make([](Offer& o) { o.subType = "free trial"; }), true},
      {"demo", Make([](Offer& o) { o.offerType = "DEMO"; }), false},
      {"demo on the house", Make([](Offer& o) { o.purchasable = "N"; o.offerType = "DEMO"; o.subType = "On the House"; }), false},
      {"\"Demo\" is not \"DEMO\"", Make([](Offer& o) { o.offerType = "Demo"; }), true},
      {"no identifier", Make([](Offer& o) { o.offerId.reset(); }), true},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Loader loader;
    // A fresh Loader per case means no id from an earlier case counts as already listed.
    ASSERT_TRUE(loader.Fill({c.offer}));
    EXPECT_EQ(loader.ui.List().RowCount(), c.listed ? 1 : 0);
  }
}

TEST(FillGameListTest, RowHoldsTheOfferColumnByColumn) {
  Loader loader;
  Offer offer;
  offer.offerId = "Origin.OFR.50.0001234";
  offer.itemName = "Starfall Legion Deluxe";
  offer.name = "Starfall Legion 豪華版";
  offer.path = "/starfall/starfall-legion/deluxe";
  offer.locales = std::vector<std::string>{"en_US", "zh_TW"};
  ASSERT_TRUE(loader.Fill({offer}));
  // Column 1 holds the type text for "Base Game", column 5 only the date part of the release date,
  // and column 30 the locales joined by commas; every price column stays empty.
  RowTexts expected(kGameListColumns);
  expected[0] = "Origin.OFR.50.0001234";
  expected[1] = "本体";
  expected[2] = "Starfall Legion Deluxe";
  expected[3] = "Starfall Legion 豪華版";
  expected[4] = "/starfall/starfall-legion/deluxe";
  expected[5] = "2019-11-15";
  expected[30] = "en_US,zh_TW";
  EXPECT_EQ(loader.Row(0), expected);
}

TEST(FillGameListTest, ReleaseDateAndLocales) {
  struct Case {
    std::optional<std::string> date;
    std::optional<std::vector<std::string>> locales;
    const char* column5;
    const char* column30;
  };
  // Only the date part of a release date is kept, whether or not a time follows; an empty or
  // missing date and an empty or missing locale list leave their cells empty.
  const Case cases[] = {
      {"2019-11-15T07:00:00Z", std::vector<std::string>{"en_US", "zh_TW"}, "2019-11-15", "en_US,zh_TW"},
      {"2019-11-15", std::vector<std::string>{"ja_JP"}, "2019-11-15", "ja_JP"},
      {"", std::vector<std::string>{}, "", ""},
      {std::nullopt, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    Loader loader;
    Offer offer;
    offer.releaseDate = c.date;
    offer.locales = c.locales;
    ASSERT_TRUE(loader.Fill({offer}));
    EXPECT_EQ(loader.ui.List().CellText(0, kColumnReleaseDate), c.column5);
    EXPECT_EQ(loader.ui.List().CellText(0, kColumnLanguages), c.column30);
  }
}

// --- Type text and markers ---------------------------------------------------

TEST(FillGameListTest, TypeTextWithMarkersAndCounters) {
  struct Case {
    std::optional<std::string> type;
    const char* discount;
    const char* giftable;
    bool onSale;
    const char* text;
  };
  // Markers follow the type text in the order D, G, S. D is added when hasSubscriberDiscount is
  // "Y", G when giftable is "Y", and S when the path is on sale. With none, the parentheses are
  // left out. An unknown, missing or differently cased offerType reads as the catch-all type.
  const Case cases[] = {
      {"Base Game", "Y", "Y", true, "本体(DGS)"},
      {"Base Game", "N", "N", false, "本体"},
      {"Extra Content", "N", "Y", false, "DLC(G)"},
      {"Bundle", "N", "N", false, "同捆包"},
      {"Fictional Currency", "Y", "N", false, "内购(D)"},
      {"Subscription", "N", "N", true, "订阅(S)"},
      {"Software", "Y", "N", true, "其他(DS)"},
      {"base game", "N", "N", false, "其他"},
      {std::nullopt, "N", "Y", false, "其他(G)"},
  };
  std::vector<Offer> offers;
  std::string onSalePaths;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Offer offer;
    // Each offer gets its own id and path so rows can be matched back after on-sale rows move to
    // the top.
    offer.offerId = "OFR." + std::to_string(i);
    offer.offerType = cases[i].type;
    offer.discount = cases[i].discount;
    offer.giftable = cases[i].giftable;
    offer.path = "/game/" + std::to_string(i) + "/edition";
    if (cases[i].onSale) onSalePaths += *offer.path + "\r\n";
    offers.push_back(offer);
  }
  Loader loader;
  loader.onSale.paths += onSalePaths;
  ASSERT_TRUE(loader.Fill(offers));
  // Rows are reordered by the on-sale sort, so type texts are looked up by offer id rather than by
  // row position.
  std::map<std::string, std::string> typeById;
  for (int row = 0; row < loader.ui.List().RowCount(); ++row) {
    typeById[loader.ui.List().CellText(row, kColumnOfferId)] = loader.ui.List().CellText(row, kColumnType);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(typeById["OFR." + std::to_string(i)], cases[i].text);

  TypeCounts expected;
  // Two base games and one each of DLC, bundle, in-game purchase and subscription; the three
  // catch-all offers add to no counter.
  expected.counts = {2, 1, 1, 1, 1};
  EXPECT_EQ(loader.contents->counts, expected);
}

// The marker is set when the whole feed text contains the offer path anywhere, not only when a
// line equals it. An empty or missing path is therefore found in any non-empty feed. Only an empty
// feed with an empty path gives no mark.
TEST(FillGameListTest, OnSaleMarkerIsContainmentInTheFeedText) {
  struct Case {
    const char* what;
    std::string onSalePaths;
    std::optional<std::string> path;
    bool marked;
  };
  // Enough paths that the feed text is searched through its index.
  std::string manyPaths;
  for (int k = 0; k < 400; ++k) manyPaths += "/franchise-" + std::to_string(k) + "/game/standard-edition\r\n";
  const Case cases[] = {
      {"whole line", "/a/game\r\n/b/game\r\n", "/b/game", true},
      {"not on sale", "/a/game\r\n/b/game\r\n", "/c/game", false},
      {"beginning of an on-sale path", "/a/game/deluxe\r\n", "/a/game", true},
      {"inside an on-sale path", "/a/game/deluxe\r\n", "game/de", true},
      {"empty path, feed not empty", "/a/game\r\n", "", true},
      {"missing path, feed not empty", "/a/game\r\n", std::nullopt, true},
      {"empty path, empty feed", "", "", false},
      {"letter case counts", "/a/Game\r\n", "/a/game", false},
      {"long feed, last line", manyPaths, "/franchise-399/game/standard-edition", true},
      {"long feed, middle of a line", manyPaths, "e-123/game/sta", true},
      {"long feed, short needle", manyPaths, "-77/", true},
      {"long feed, absent", manyPaths, "/franchise-400/game/standard-edition", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader loader;
    loader.onSale.paths += c.onSalePaths;
    Offer offer;
    offer.path = c.path;
    ASSERT_TRUE(loader.Fill({offer}));
    EXPECT_EQ(loader.ui.List().CellText(0, kColumnType), c.marked ? "本体(S)" : "本体");
    // OnSalePathsContain must agree with the marker FillGameList set for every case, including the
    // long feeds.
    EXPECT_EQ(OnSalePathsContain(c.onSalePaths, c.path.value_or("")), c.marked);
  }
}

// Compares OnSalePathIndex with OnSalePathsContain on 3007 needles. These are 3000 slices of the
// text, half starting at a "/" and a third with one byte's case bit flipped, plus fixed ones that
// are empty, a lone "/", or cross a line break.
TEST(FillGameListTest, OnSalePathIndexAnswersAsAPlainSearch) {
  // Paths that share beginnings and endings, as store paths do.
  std::string text;
  for (int k = 0; k < 600; ++k) {
    text += "/series-" + std::to_string(k % 7) + "/game-" + std::to_string(k) + "/standard-edition\r\n";
  }
  // The fixed seed keeps the needles the same on every run.
  std::mt19937 random(7);
  std::vector<std::string> needles = {"", "/", "-edition", "/series-3/game-10/standard-edition",
                                      "/series-3/game-3/standard-edition", "n\r\n/series-0/",
                                      "/series-1/game-1/standard-edition\r\n/series-2/game-2/standard-edition\r\n"};
  for (int k = 0; k < 3000; ++k) {
    std::size_t from = random() % text.size();
    // rfind steps back to the nearest "/" at or before from, or to the start when there is none,
    // so these needles begin like a path.
    if (k % 2 == 0) from = text.rfind('/', from) == std::string::npos ? 0 : text.rfind('/', from);
    // from lies inside the text and substr clips at its end, so a piece has 1 to 60 bytes and may
    // be shorter than asked.
    std::string piece = text.substr(from, 1 + random() % 60);
    if (k % 3 == 0) piece[random() % piece.size()] ^= 0x20;  // mostly no longer in the text
    needles.push_back(piece);
  }
  // The same needles run against the full text, a 100-byte prefix and an empty text, and the index
  // must answer as the plain search does each time.
  for (const std::string& source : {text, text.substr(0, 100), std::string()}) {
    const OnSalePathIndex index(source);
    for (const std::string& needle : needles) {
      ASSERT_EQ(index.Contains(needle), OnSalePathsContain(source, needle)) << needle;
    }
  }
}

// --- Display names -----------------------------------------------------------

// Names keep every character the catalogue writes, escaped or not; only the
// ampersand entity goes, and bytes that are no UTF-8.
TEST(FillGameListTest, DisplayNamesAreDecodedAndCleaned) {
  struct Case {
    const char* what;
    const char* written;  // between the quotes of the catalogue
    const char* shown;
  };
  const Case cases[] = {
      {"entity ampersand", "Swords &amp; Sorcery", "Swords & Sorcery"},
      {"entity in other case", "Vehicle &AMP; Gear &Amp;", "Vehicle & Gear &"},
      {"Chinese with entity", "劍&amp;魔法", "劍&魔法"},
      {"question marks stay", "Why? Not?", "Why? Not?"},
      {"letters with marks", "Björn's Saga", "Björn's Saga"},
      {"character outside the code page", "Star한field", "Star한field"},
      {"a name wholly outside the code page", "한국어 게임", "한국어 게임"},
      {"ill-formed bytes", "Bad\xFF\xC0 Bytes", "Bad Bytes"},
      {"escaped quote", R"(The \"Best\" Edition)", R"(The "Best" Edition)"},
      {"escaped Chinese", R"(\u661f\u7a7a)", "星空"},
      {"escaped character outside the code page", R"(Hero\ud55c)", "Hero한"},
      {"escaped letter with a mark", R"(Ch\u00e2teau Noir)", "Château Noir"},
      {"escaped pair above the plane", R"(Smile\ud83d\ude00!)", "Smile😀!"},
      {"escaped surrogate alone", R"(Half\ud83d!)", "Half!"},
      {"escaped ampersand entity", R"(A \u0026amp; B)", "A & B"},
      {"missing name: the item name stands in", nullptr, "Item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader loader;
    Offer offer;
    // A null written text leaves displayName out, so the default item name "Item" is shown
    // instead.
    offer.name = c.written ? std::optional<std::string>(c.written) : std::nullopt;
    ASSERT_TRUE(loader.Fill({offer}));
    EXPECT_EQ(loader.ui.List().CellText(0, kColumnDisplayName), c.shown);
  }
}

// An offer without a display name (or with one that is empty once cleaned)
// shows its item name, read and cleaned as a display name; column 2 keeps
// the item name as stored.
TEST(FillGameListTest, AnOfferWithoutADisplayNameShowsItsItemName) {
  struct Case {
    const char* what;
    std::optional<std::string> name, itemName;
    const char* shown;
  };
  // An empty name, or one that cleans to nothing as "amp;" does, falls back to the item name
  // cleaned the same way; column 2 keeps the raw item name, escapes and all.
  const Case cases[] = {
      {"no display name", std::nullopt, "STAR_FIELD_PC", "STAR_FIELD_PC"},
      {"an empty one", "", "Star Field", "Star Field"},
      {"one that cleans to nothing", "amp;", "Star Field", "Star Field"},
      {"an escaped item name", std::nullopt, R"(Gale \u0026amp; Fen)", "Gale & Fen"},
      {"neither", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader loader;
    Offer offer;
    offer.name = c.name;
    offer.itemName = c.itemName;
    // Set to "Y" so every case is listed whatever its names are.
    offer.purchasable = "Y";
    ASSERT_TRUE(loader.Fill({offer}));
    EXPECT_EQ(loader.ui.List().CellText(0, kColumnDisplayName), c.shown);
    EXPECT_EQ(loader.ui.List().CellText(0, kColumnItemName), c.itemName.value_or(""));
  }
}

TEST(FillGameListTest, CleanDisplayNameRemovesEveryAmpEntityAndKeepsQuestionMarks) {
  EXPECT_EQ(CleanDisplayName("a&amp;amp;b"), "a&b");  // both "amp;" go
  EXPECT_EQ(CleanDisplayName("?amp;?"), "??");
  EXPECT_EQ(CleanDisplayName("am?p;"), "am?p;");
  EXPECT_EQ(CleanDisplayName("ampersand"), "ampersand");
}

// --- Free offers -------------------------------------------------------------

TEST(FillGameListTest, FreeOffersAreAnnouncedAfterLoading) {
  // Two on-the-house offers around a paid one give one message box listing "display name (item
  // name)" per line in catalogue order, then a fixed block explaining the D, G and S markers.
  Loader loader;
  Offer free1;
  free1.offerId = "OFR.1";
  free1.purchasable = "N";
  free1.subType = "On the House";
  free1.name = "Dune &amp; Sand";
  free1.itemName = "Dune and Sand ROW";
  Offer paid;
  paid.offerId = "OFR.2";
  // free2 copies free1, so it is also not purchasable and on the house, and differs only in id and
  // names.
  Offer free2 = free1;
  free2.offerId = "OFR.3";
  free2.name = "星?空";
  free2.itemName = "Starfield";
  ASSERT_TRUE(loader.Fill({free1, paid, free2}));

  const std::vector<ShownMessage> messages = loader.ui.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "本店招待 [限时免费]");
  EXPECT_EQ(messages[0].text,
            "当前本店招待游戏为:\r\n\r\nDune & Sand (Dune and Sand ROW)\r\n星?空 (Starfield)"
            "\r\n\r\n可通过括号内ID判断入库区域\r\n\r\n=================================\r\n\r\n类型说明: "
            "\r\n\r\nD: 当账户订阅Origin Access会员时可享受额外10%折扣\r\n\r\nG: 该游戏可以以礼物方式购买\r\n\r\nS: "
            "该游戏当前正在打折");
  // The contents carry the same titles that the message lists, in the same order.
  EXPECT_EQ(loader.contents->onTheHouseTitles,
            (std::vector<std::string>{"Dune & Sand (Dune and Sand ROW)", "星?空 (Starfield)"}));
  // The window is usable before the box is shown.
  EXPECT_TRUE(loader.ui.IsEnabled(kMainWindow));
}

TEST(FillGameListTest, FreeOfferItemNamesAreDecodedLikeDisplayNames) {
  Loader loader;
  Offer free;
  free.purchasable = "N";
  free.subType = "On the House";
  free.name = R"(Star\u2122 \"Gold\")";
  free.itemName = R"(STAR\u2122 \"CAF\u00e9\" \\ ROW)";
  ASSERT_TRUE(loader.Fill({free}));
  // Decoded as display names are, every character kept.
  EXPECT_EQ(loader.contents->onTheHouseTitles, (std::vector<std::string>{"Star™ \"Gold\" (STAR™ \"CAFé\" \\ ROW)"}));
  EXPECT_THAT(loader.ui.Messages().at(0).text, ::testing::HasSubstr("\r\nStar™ \"Gold\" (STAR™ \"CAFé\" \\ ROW)\r\n"));
  // The list's column keeps the name as the catalogue stores it.
  EXPECT_EQ(loader.Column(kColumnItemName), (std::vector<std::string>{R"(STAR\u2122 \"CAF\u00e9\" \\ ROW)"}));
}

// A listed offer that is not on the house shows no message box.
TEST(FillGameListTest, NoFreeOfferNoMessage) {
  Loader loader;
  ASSERT_TRUE(loader.Fill({Offer{}}));
  EXPECT_TRUE(loader.ui.Messages().empty());
}

// --- Duplicates --------------------------------------------------------------

TEST(FillGameListTest, DuplicateIdsAreListedOnceAtTheFirstQualifyingOccurrence) {
  // Ids are compared ignoring only A to Z case, so the second "...0000007" is dropped and the
  // first kept. "DR:1" is not listed, so "dr:1" is the first qualifying occurrence and is kept.
  // "É" and "é" differ outside A to Z, so both stay. The four listed rows are all counted as base
  // games.
  Loader loader;
  Offer first = WithId(Offer{}, "Origin.OFR.50.0000007");
  first.name = "First";
  Offer again = WithId(Offer{}, "origin.ofr.50.0000007");  // A to Z without regard to case
  again.name = "Again";
  Offer notListed = WithId(Offer{}, "DR:1");
  notListed.purchasable = "N";
  notListed.name = "Skipped";
  Offer listedLater = WithId(Offer{}, "dr:1");
  listedLater.name = "Later";
  Offer accented = WithId(Offer{}, "OFR.É");
  accented.name = "Accent upper";
  Offer accentedLower = WithId(Offer{}, "OFR.é");  // not an A to Z letter: a different id
  accentedLower.name = "Accent lower";
  ASSERT_TRUE(loader.Fill({first, again, notListed, listedLater, accented, accentedLower}));
  EXPECT_EQ(loader.Column(kColumnOfferId),
            (std::vector<std::string>{"Origin.OFR.50.0000007", "dr:1", "OFR.É", "OFR.é"}));
  EXPECT_EQ(loader.Column(kColumnDisplayName), (std::vector<std::string>{"First", "Later", "Accent upper", "Accent lower"}));
  EXPECT_EQ(loader.contents->counts[TypeCounter::BaseGame], 4);
}

// A row already in the list blocks any offer whose id matches it ignoring case, and that row keeps
// its own spelling.
TEST(FillGameListTest, RowsAlreadyInTheListCountAsListed) {
  Loader loader;
  loader.ui.List().AppendRow("ORIGIN.OFR.1");
  ASSERT_TRUE(loader.Fill({WithId(Offer{}, "Origin.OFR.1"), WithId(Offer{}, "Origin.OFR.2")}));
  EXPECT_EQ(loader.Column(kColumnOfferId), (std::vector<std::string>{"ORIGIN.OFR.1", "Origin.OFR.2"}));
}

// --- Whole run: captions, window state, failures -----------------------------

TEST(FillGameListTest, FinalCaptionSelectionAndWindowState) {
  Loader loader;
  // The on-sale count in the final caption is the feed's total text, pasted as given.
  loader.onSale.total = "75";
  Offer dlc = WithId(Offer{}, "OFR.2");
  dlc.offerType = "Extra Content";
  Offer bundle = WithId(Offer{}, "OFR.3");
  bundle.offerType = "Bundle";
  ASSERT_TRUE(loader.Fill({WithId(Offer{}, "OFR.1"), dlc, bundle, WithId(Offer{}, "OFR.4")}));

  EXPECT_EQ(loader.ui.Text(kMainWindow),
            "Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:2 DLC:1 同捆包:1 内购:0 订阅:0 正在打折:75");
  // After filling, row 0 is selected and the window is enabled again.
  EXPECT_EQ(loader.ui.List().SelectedRows(), std::vector<int>{0});
  EXPECT_TRUE(loader.ui.IsEnabled(kMainWindow));
  // Two waits of 500 are recorded even though sleeping is skipped, and a successful fill makes no
  // end request.
  EXPECT_EQ(loader.ui.Waits(), (std::vector<int>{500, 500}));
  EXPECT_TRUE(loader.ui.EndRequests().empty());
}

// A closed, empty offers array is a successful load giving no rows, no current row (-1), zero
// counts and no message.
TEST(FillGameListTest, EmptyOffersArrayGivesAnEmptyList) {
  // Closed and empty, wherever it stands among the other members.
  for (const char* catalogue : {R"({"offers":[]})", R"({"version":"2","offers":[ ],"more":{}})"}) {
    SCOPED_TRACE(catalogue);
    Loader loader;
    ASSERT_TRUE(loader.Fill(std::string(catalogue)));
    EXPECT_EQ(loader.ui.List().RowCount(), 0);
    EXPECT_EQ(loader.ui.List().CurrentRow(), -1);
    EXPECT_EQ(loader.contents->counts, TypeCounts{});
    EXPECT_TRUE(loader.ui.Messages().empty());
    EXPECT_TRUE(loader.ui.IsEnabled(kMainWindow));
    // No feed ran: the caption ends right after the on-sale label.
    EXPECT_EQ(loader.ui.Text(kMainWindow),
              "Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:0 DLC:0 同捆包:0 内购:0 订阅:0 正在打折:");
    // Only the parsing caption and the final counts caption are set, since no offer is visited and
    // so no progress caption is written.
    EXPECT_EQ(loader.ui.TextHistory(kMainWindow).size(), 2u);  // parsing, then the counts
  }
}

TEST(FillGameListTest, UnparsableCatalogueShowsTheFailureAndEndsTheProcess) {
  // Texts that are not a JSON object with an offers array each give one error box and one end
  // request with code 0, and the fill stops there, leaving the parsing caption and the disabled
  // window.
  for (const char* catalogue : {"", "<html>502 Bad Gateway</html>", "{}", "[]", "\x1f\x8b\x08"}) {
    SCOPED_TRACE(catalogue);
    Loader loader;
    EXPECT_FALSE(loader.Fill(std::string(catalogue)));
    EXPECT_EQ(loader.ui.Messages(), (std::vector<ShownMessage>{{"发生错误", "数据解析失败!"}}));
    EXPECT_EQ(loader.ui.EndRequests(), std::vector<int>{0});
    // Nothing after the failure: no rows, no final caption, still disabled.
    EXPECT_EQ(loader.ui.List().RowCount(), 0);
    EXPECT_EQ(loader.ui.Text(kMainWindow), "当前解析大量数据...请稍候!");
    EXPECT_FALSE(loader.ui.IsEnabled(kMainWindow));
  }
}

// The reader is tolerant, so these all load as some document; none holds a
// whole "offers" array, and none may pass for a shorter or an empty list.
TEST(FillGameListTest, CatalogueWithoutAClosedOffersArrayIsAParseFailure) {
  const std::string whole = CatalogueOf({WithId(Offer{}, "OFR.1"), WithId(Offer{}, "OFR.2")});
  // 4096 random bytes from seed 11, so every run tests the same text.
  std::string randomBytes(4096, '\0');
  std::mt19937 random(11);
  for (char& byte : randomBytes) byte = static_cast<char>(random() & 0xFF);
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"cut inside the second offer", whole.substr(0, whole.size() * 3 / 4)},
      {"cut after the last offer", whole.substr(0, whole.size() - 2)},
      {"cut right after the opening bracket", R"({"offers":[)"},
      {"random bytes", randomBytes},
      {"random bytes after an opening brace", "{" + randomBytes},
      {"offers missing", R"({"version":"2"})"},
      {"offers missing, offers deeper down", R"({"data":{"offers":[]}})"},
      {"offers a string", R"({"offers":"[]"})"},
      {"offers a number", R"({"offers":0})"},
      {"offers an object", R"({"offers":{"0":{"offerId":"OFR.1"}}})"},
      {"offers an open object", R"({"offers":{)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader loader;
    EXPECT_FALSE(loader.Fill(c.text));
    EXPECT_EQ(loader.ui.Messages(), (std::vector<ShownMessage>{{"发生错误", "数据解析失败!"}}));
    EXPECT_EQ(loader.ui.EndRequests(), std::vector<int>{0});
    EXPECT_EQ(loader.ui.List().RowCount(), 0);
    EXPECT_FALSE(loader.ui.IsEnabled(kMainWindow));
  }
  // Everything after the closed array may be missing: the offers are whole.
  Loader loader;
  // Dropping the final "}" still loads, because the offers array is already closed, and both
  // offers are listed.
  ASSERT_TRUE(loader.Fill(whole.substr(0, whole.size() - 1)));
  EXPECT_EQ(loader.Column(kColumnOfferId), (std::vector<std::string>{"OFR.1", "OFR.2"}));
}

TEST(FillGameListTest, ProgressCaptionText) {
  struct Case {
    int visited, total;
    const char* percent;
  };
  // The percent is (visited - 1) / total * 100, rounded to two decimals with trailing zeros
  // dropped: 5 of 9 gives 4 / 9 * 100, shown as 44.44, and 2 of 20000 gives 0.005, shown as 0.01.
  const Case cases[] = {{1, 1, "0"}, {2, 8, "12.5"}, {2, 3, "33.33"}, {3, 3, "66.67"}, {5, 9, "44.44"},
                        {1, 20000, "0"}, {20000, 20000, "100"}, {2, 200000, "0"}, {2, 20000, "0.01"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressCaption(c.visited, c.total), std::string("当前加载商店可购买项目...请稍候! - ") + c.percent + "%")
        << c.visited << "/" << c.total;
  }
}

TEST(FillGameListTest, ProgressCaptionsFollowTheListedOffers) {
  // With these options a progress caption is written only for listed offers: A is visited first
  // (0%), B is skipped and writes none, and C is the third of 3 (66.67%).
  Loader loader;
  Offer skipped;
  skipped.purchasable = "N";
  ASSERT_TRUE(loader.Fill({WithId(Offer{}, "A"), WithId(skipped, "B"), WithId(Offer{}, "C")},
                          FillOptions{std::chrono::milliseconds(0), 4096}));
  EXPECT_EQ(loader.ui.TextHistory(kMainWindow),
            (std::vector<std::string>{"当前解析大量数据...请稍候!", "当前加载商店可购买项目...请稍候! - 0%",
                                      "当前加载商店可购买项目...请稍候! - 66.67%",
                                      "Quillmarsh Ver." QLM_VERSION_TEXT "  -  游戏本体:2 DLC:0 同捆包:0 内购:0 订阅:0 正在打折:"}));
}

TEST(FillGameListTest, CoalescedProgressStillEndsOnTheLastListedOffer) {
  std::vector<Offer> offers;
  for (int i = 0; i < 3000; ++i) offers.push_back(WithId(Offer{}, "OFR." + std::to_string(i)));
  // The last listed offer is number 2999 of 3000, so the closing progress caption must name it,
  // not the skipped offer visited after it.
  offers.back().purchasable = "N";  // the last one visited is not listed
  Loader loader;
  ASSERT_TRUE(loader.Fill(offers, FillOptions{std::chrono::hours(1), 100}));
  const std::vector<std::string> history = loader.ui.TextHistory(kMainWindow);
  // With these options only two progress captions are written, the first listed offer's and the
  // last one's.
  ASSERT_EQ(history.size(), 4u);  // parsing, first progress, last progress, counts
  EXPECT_EQ(history[1], ProgressCaption(1, 3000));
  EXPECT_EQ(history[2], ProgressCaption(2999, 3000));
  EXPECT_EQ(loader.ui.List().RowCount(), 2999);
  EXPECT_EQ(loader.ui.List().CellText(2998, kColumnOfferId), "OFR.2998");
}

// --- Order -------------------------------------------------------------------

TEST(FillGameListTest, CompareSortValuesOrdersDescending) {
  struct Case {
    SortValue first, second;
    int sign;
  };
  // The comparison is descending, so a positive result puts first after second. Integers compare
  // by value and strings by text. Any integer sorts after any string.
  const Case cases[] = {
      {std::int64_t{0}, std::int64_t{11}, 1},  {std::int64_t{11}, std::int64_t{0}, -1},
      {std::int64_t{5}, std::int64_t{5}, 0},   {std::int64_t{-3}, std::int64_t{2}, 1},
      {std::string("2019-01-02"), std::string("2020-01-01"), 1},
      {std::string("b"), std::string("a"), -1}, {std::string("x"), std::string("x"), 0},
      {std::int64_t{99}, std::string(""), 1},  {std::string(""), std::int64_t{99}, -1},
  };
  for (const Case& c : cases) {
    const int result = CompareSortValues(c.first, c.second);
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
}

// On-sale rows get sort value 11 and the others 0; rows with equal values keep catalogue order,
// and row 0 is selected after the sort.
TEST(FillGameListTest, GamesOnSaleComeFirstInCatalogueOrder) {
  Loader loader;
  loader.onSale.paths += "/b\r\n/d\r\n";
  std::vector<Offer> offers;
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    Offer offer = WithId(Offer{}, id);
    offer.path = std::string("/") + id;
    offers.push_back(offer);
  }
  ASSERT_TRUE(loader.Fill(offers));
  EXPECT_EQ(loader.Column(kColumnOfferId), (std::vector<std::string>{"b", "d", "a", "c", "e"}));
  EXPECT_EQ(loader.ui.List().SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(loader.ui.List().RowSortValue(0), SortValue{std::int64_t{11}});
  EXPECT_EQ(loader.ui.List().RowSortValue(2), SortValue{std::int64_t{0}});
}

TEST(FillGameListTest, SortOnSaleFirstLooksForSAnywhereInTheType) {
  MemoryGameList list;
  // Rows with an "S" anywhere in the type text move up, even "Sx" without parentheses, and each
  // group keeps its order.
  const std::vector<RowTexts> rows = {{"1", "本体"}, {"2", "其他(DS)"}, {"3", "DLC(G)"}, {"4", "Sx"}, {"5", ""}};
  list.AppendRows(rows);
  SortOnSaleFirst(list);
  EXPECT_EQ(list.ColumnTexts(0), (std::vector<std::string>{"2", "4", "1", "3", "5"}));
  // Without any row on sale the order stays.
  MemoryGameList plain;
  const std::vector<RowTexts> unmarked = {{"1", "本体"}, {"2", "DLC(G)"}, {"3", "同捆包"}};
  plain.AppendRows(unmarked);
  SortOnSaleFirst(plain);
  EXPECT_EQ(plain.ColumnTexts(0), (std::vector<std::string>{"1", "2", "3"}));
  // Unmarked rows are still given sort value 0 when no row moves.
  EXPECT_EQ(plain.RowSortValue(1), SortValue{std::int64_t{0}});
}

// --- A generated catalogue ---------------------------------------------------

TEST(FillGameListTest, GeneratedCatalogueListsExactlyTheExpectedOffers) {
  // A seeded store of 3000 generated offers, each flagged with whether it should be listed, so the
  // whole list can be checked against those flags.
  const sim::StoreData data = sim::GenerateStoreData(20240611, 3000);
  Loader loader;
  std::string onSale;
  for (const std::string& path : sim::OnSalePaths(data)) onSale += path + "\r\n";
  loader.onSale.paths += onSale;
  ASSERT_TRUE(loader.Fill(sim::CatalogueJson(data, "zh_TW", "TW")));

  GameList& list = loader.ui.List();
  std::map<std::string, int> rowsById;
  // Counting rows per id shows each expected offer appears exactly once.
  for (int row = 0; row < list.RowCount(); ++row) ++rowsById[list.CellText(row, kColumnOfferId)];

  int expectedRows = 0;
  TypeCounts counts;
  std::vector<std::string> freeTitles;
  for (const sim::GeneratedOffer& offer : data.offers) {
    if (!offer.expectedInList) continue;
    ++expectedRows;
    SCOPED_TRACE(offer.offerId);
    ASSERT_EQ(rowsById[offer.offerId], 1);
    const int row = list.FindRow(kColumnOfferId, offer.offerId);
    EXPECT_EQ(list.CellText(row, kColumnItemName), offer.itemName);
    // The generator keeps a name in nameZh even when it leaves the field
    // out; the list then shows the item name.
    const bool named = (offer.omitted & sim::kFieldDisplayName) == 0;
    // The expected shown name is the cleaned display name, or the cleaned item name when the
    // generator left displayName out.
    const std::string shownName = named ? CleanDisplayName(offer.nameZh) : CleanDisplayName(offer.itemName);
    EXPECT_EQ(list.CellText(row, kColumnDisplayName), shownName);
    EXPECT_EQ(list.CellText(row, kColumnDisplayName).find("\\u"), std::string::npos);
    EXPECT_EQ(list.CellText(row, kColumnOfferPath), offer.offerPath);
    const std::string type = list.CellText(row, kColumnType);
    // An offer with an empty path is marked whenever the feed is not empty, by the containment
    // rule tested above.
    EXPECT_EQ(type.find('S') != std::string::npos, offer.onSale || (offer.offerPath.empty() && !onSale.empty()));
    // Only offer types that map to a counter add to the expected counts.
    if (const auto counter = ClassifyOfferType(offer.offerType).counter) ++counts.counts[static_cast<int>(*counter)];
    if (offer.onTheHouse) freeTitles.push_back(shownName + " (" + offer.itemName + ")");
  }
  EXPECT_EQ(list.RowCount(), expectedRows);
  EXPECT_EQ(loader.contents->counts, counts);
  // The free offers in list order, which is catalogue order.
  EXPECT_EQ(loader.contents->onTheHouseTitles, freeTitles);
  // On-sale rows stand above all others.
  const std::vector<std::string> types = loader.Column(kColumnType);
  // After the first row without S no row may have S again, so all marked rows form one block at
  // the top.
  const auto firstUnmarked = std::find_if(types.begin(), types.end(),
                                          [](const std::string& t) { return t.find('S') == std::string::npos; });
  EXPECT_TRUE(std::none_of(firstUnmarked, types.end(),
                           [](const std::string& t) { return t.find('S') != std::string::npos; }));
}

}  // namespace
}  // namespace qlm
