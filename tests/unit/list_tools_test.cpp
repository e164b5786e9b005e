/*
 * Unit tests for the list tools: the pure key and text functions (search normalisation, Latin-only
 * case folding, search-key comparison, and the release-date, sale-type and name keys), then the
 * search box and sort drop-down driven through an in-memory toolkit, the memo cache, and the
 * SearchAndSort service on typed columns. The fixture routes every toolkit event to
 * HandleListToolsEvent with one cache per test. So each list test acts as a user would: fill rows,
 * focus and type, press Enter or close the drop-down with a choice, then read back ids, selection,
 * key column and scroll position. Searches and sorts in one test start from the order the previous
 * one left.
 */
#include "listtools/list_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/game_list_fill.h"
#include "listtools/search_and_sort.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using Ids = std::vector<std::string>;

// One row of the fixtures: id, type text, English name, displayed name, date.
struct Offer {
  std::string id;
  std::string type;
  std::string itemName;
  std::string displayName;
  std::string date;
};

// The in-memory window with the list tools wired to its events, as the main
// window wires them, and the rows given.
class ListToolsTest : public ::testing::Test {
 protected:
  // Because the handler captures this, every event the toolkit raises during a test reaches
  // HandleListToolsEvent with this fixture's cache and toolkit, so nothing in the tests calls the
  // search or sort code directly except where noted.
  ListToolsTest() {
    ui.SetWaitsSkipped(true);
    ui.SetEventHandler([this](const UiEvent& event) { HandleListToolsEvent(cache, ui, event); });
  }

  // Builds rows kGameListColumns wide and fills only the five fixture columns; other cells stay as
  // RowTexts creates them. Rows are appended after any already in the list, in the order given.
  void Fill(const std::vector<Offer>& offers) {
    std::vector<RowTexts> rows;
    for (const Offer& offer : offers) {
      RowTexts row(kGameListColumns);
      row[kColumnOfferId] = offer.id;
      row[kColumnType] = offer.type;
      row[kColumnItemName] = offer.itemName;
      row[kColumnDisplayName] = offer.displayName;
      row[kColumnReleaseDate] = offer.date;
      rows.push_back(std::move(row));
    }
    ui.List().AppendRows(rows);
  }

  // Types the query into the search box as a person would and presses Enter.
  void Search(const std::string& query) {
    ui.MoveFocus(kSearchBox);
    ui.SetText(kSearchBox, query);
    // PressKey reports whether the key was handled; a failed ASSERT here returns from Search only,
    // and the calling test then goes on to its own checks.
    ASSERT_TRUE(ui.PressKey(kSearchBox, kEnterKey));
  }

  std::vector<std::string> ListIds() { return ui.List().ColumnTexts(kColumnOfferId); }

  // Ids come in the order SelectedRows gives, which the tests compare with list order.
  std::vector<std::string> SelectedIds() {
    std::vector<std::string> ids;
    for (int row : ui.List().SelectedRows()) ids.push_back(ui.List().CellText(row, kColumnOfferId));
    return ids;
  }

  ListToolsCache cache;
  MemoryToolkit ui;
};

// Exactly eight marks are removed: space, ASCII colon, hyphen, apostrophe, 《, 》, full-width colon
// and the left single quote. Other punctuation and the full-width space are kept, e.g. "Star Wars:
// Jedi - Fallen Order" loses its three spaces, colon and hyphen to give "StarWarsJediFallenOrder".
TEST(NormaliseSearchText, RemovesTheEightMarksOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"Star Wars: Jedi - Fallen Order", "StarWarsJediFallenOrder"},
      {"《模拟人生4》：豪华版", "模拟人生4豪华版"},
      {"Assassin's Creed", "AssassinsCreed"},
      {"‘引号’", "引号’"},               // the left quotation mark goes, the right one stays
      {"全角　空格", "全角　空格"},        // a full-width space stays
      {"A_B.C!", "A_B.C!"},
      // Removed one after the other: taking out "：" joins the bytes of "《".
      {"\xE3\x80\xEF\xBC\x9A\x8A" "x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseSearchText(c.in), c.out) << c.in;
}

// Only ASCII letters compare case-insensitively; full-width and accented letters must match
// exactly, and an empty needle is found in any text.
TEST(ContainsIgnoringLatinCase, FoldsOnlyAToZ) {
  EXPECT_TRUE(ContainsIgnoringLatinCase("BATTLEFIELD", "field"));
  EXPECT_TRUE(ContainsIgnoringLatinCase("battlefield", "FIELD"));
  EXPECT_TRUE(ContainsIgnoringLatinCase("战地风云", "风云"));
  EXPECT_TRUE(ContainsIgnoringLatinCase("anything", ""));
  EXPECT_FALSE(ContainsIgnoringLatinCase("ＦＩＦＡ", "ｆｉｆａ"));  // full-width letters are exact
  EXPECT_FALSE(ContainsIgnoringLatinCase("É", "é"));
  EXPECT_FALSE(ContainsIgnoringLatinCase("field", "fields"));
}

// Lower keys sort first, but 0 counts as 1000, so it equals 1000 and comes after 999. The list
// uses "1" for a search match and "999" otherwise.
TEST(CompareSearchKeys, LowerFirstWithZeroAsThousand) {
  const auto cmp = [](std::int64_t a, std::int64_t b) { return CompareSearchKeys(SortValue(a), SortValue(b)); };
  EXPECT_LT(cmp(1, 999), 0);
  EXPECT_GT(cmp(999, 1), 0);
  EXPECT_EQ(cmp(999, 999), 0);
  EXPECT_GT(cmp(0, 999), 0);  // 1000 after 999
  EXPECT_EQ(cmp(0, 1000), 0);
}

// The search text is the item name followed by the displayed name, both normalised. For example
// "21fifa" matches "fifa_21" + "fifa21", and "HEAT極品" matches across "nfs_heat" into "極品飛車熱焰". A
// simplified query also finds a traditional name.
TEST_F(ListToolsTest, SearchFindsNamesWhateverTheCaseAndMarks) {
  Fill({
      {"A", "本体", "BATTLEFIELD_V", "Battlefield V", ""},
      {"B", "DLC", "SIMS4_EP", "模擬市民4：豪華版", ""},
      {"C", "本体", "FIFA_21", "FIFA 21", ""},
      {"D", "本体", "STARWARS_JFO", "Star Wars Jedi-Fallen Order", ""},
      {"E", "本体", "NFS_HEAT", "極品飛車：熱焰", ""},
      {"F", "本体", "X", "battle cry", ""},
  });
  struct Case {
    std::string query;
    Ids selected;  // in list order after the search
  };
  const Case cases[] = {
      {"battlefield", {"A"}},                 // lower case against capitals
      {"battle", {"A", "F"}},                 // F only through its displayed name
      {"Star Wars：Jedi Fallen", {"D"}},      // full-width colon against a space and a hyphen
      {"模拟市民4豪华版", {"B"}},               // simplified against traditional
      {"模擬市民", {"B"}},                     // traditional against the same traditional
      {"极品飞车", {"E"}},
      {"21fifa", {"C"}},                      // across the end of the English name
      {"HEAT極品", {"E"}},
      {"no such game", {}},
  };
  // The cases run in sequence on one list, so each search starts from the order the previous one
  // left. Matches go to the top in that order, which is why B comes before A and F in no case.
  for (const auto& c : cases) {
    Search(c.query);
    EXPECT_EQ(SelectedIds(), c.selected) << c.query;
    const std::vector<std::string> ids = ListIds();
    const std::vector<std::string> keys = ui.List().ColumnTexts(kColumnSearchKey);
    // Rows below the matches are checked only for their "999" key, not for their ids.
    for (std::size_t row = 0; row < ids.size(); ++row) {
      const bool matched = row < c.selected.size();
      if (matched) {
        EXPECT_EQ(ids[row], c.selected[row]) << c.query;  // matches at the top
      }
      EXPECT_EQ(keys[row], matched ? "1" : "999") << c.query << " row " << row;
    }
    // After each search the list is scrolled back to its first row.
    EXPECT_EQ(ui.MemoryList().LastVisibleRow(), 0);
  }
}

// Only the name is converted to simplified form, never the query. "战地" therefore finds both rows,
// while the traditional "戰地" finds only T. In the second search T stays ahead of S because matches
// keep the order left by the first search.
TEST_F(ListToolsTest, TraditionalQueryDoesNotFindSimplifiedName) {
  Fill({{"S", "本体", "X", "战地风云", ""}, {"T", "本体", "Y", "戰地風雲", ""}});
  Search("戰地");
  EXPECT_EQ(SelectedIds(), (Ids{"T"}));
  Search("战地");
  EXPECT_EQ(SelectedIds(), (Ids{"T", "S"}));  // the last search put T first
}

// Column 6 is not one Fill sets; checking it shows that whole rows move, including cells outside
// the fixture columns. Row 3 (id 4) lands at row 1 after the two matches.
TEST_F(ListToolsTest, SearchKeepsOrderAmongMatchesAndMovesCellsWithRows) {
  Fill({{"1", "DLC", "ALPHA", "", "2001-01-01"},
        {"2", "DLC", "GAMMA KEY", "", "2002-02-02"},
        {"3", "DLC", "BETA", "", "2003-03-03"},
        {"4", "DLC", "DELTA KEY", "", "2004-04-04"}});
  ui.List().SetCellText(3, 6, "NT$ 100");
  Search("key");
  EXPECT_EQ(ListIds(), (Ids{"2", "4", "1", "3"}));
  EXPECT_EQ(SelectedIds(), (Ids{"2", "4"}));
  EXPECT_EQ(ui.List().CellText(1, kColumnReleaseDate), "2004-04-04");
  EXPECT_EQ(ui.List().CellText(1, 6), "NT$ 100");
  EXPECT_EQ(ui.MemoryList().LastVisibleRow(), 0);
}

// An empty query matches nothing, so the selection made by hand is cleared and every key becomes
// "999". The order from the previous search stays.
TEST_F(ListToolsTest, EmptyQueryDeselectsAllAndKeepsTheOrder) {
  Fill({{"1", "DLC", "A", "", ""}, {"2", "DLC", "B KEY", "", ""}, {"3", "DLC", "C", "", ""}});
  Search("key");
  ASSERT_EQ(ListIds(), (Ids{"2", "1", "3"}));
  ui.List().SelectRow(2);
  Search("");
  EXPECT_EQ(ListIds(), (Ids{"2", "1", "3"}));
  EXPECT_TRUE(ui.List().SelectedRows().empty());
  EXPECT_EQ(ui.List().ColumnTexts(kColumnSearchKey), (Ids{"999", "999", "999"}));
}

// Typing a letter neither sorts nor runs pending events. Enter runs pending events once, then
// sorts once.
TEST_F(ListToolsTest, SearchActsOnEnterOnlyAfterPendingEvents) {
  Fill({{"1", "DLC", "A", "", ""}, {"2", "DLC", "B", "", ""}});
  ui.MoveFocus(kSearchBox);
  ui.SetText(kSearchBox, "b");
  ASSERT_TRUE(ui.PressKey(kSearchBox, 'B'));
  EXPECT_EQ(ui.MemoryList().SortCount(), 0);
  EXPECT_EQ(ui.PendingEventRuns(), 0);
  ASSERT_TRUE(ui.PressKey(kSearchBox, kEnterKey));
  EXPECT_EQ(ui.PendingEventRuns(), 1);
  EXPECT_EQ(ui.MemoryList().SortCount(), 1);
  EXPECT_EQ(SelectedIds(), (Ids{"2"}));
}

TEST_F(ListToolsTest, SearchOnAnEmptyListDoesNothingHarmful) {
  Search("anything");
  EXPECT_EQ(ui.List().RowCount(), 0);
  EXPECT_TRUE(ui.List().SelectedRows().empty());
}

// The box starts with the hint in the hint colour. Focus clears the hint and switches to orange.
// Leaving it empty brings back the hint in grey, while typed text survives focus changes and keeps
// kSearchTextColour.
TEST_F(ListToolsTest, FocusTakesTheHintAwayAndBringsItBack) {
  ASSERT_EQ(ui.Text(kSearchBox), kSearchHint);
  ASSERT_EQ(ui.TextColour(kSearchBox), kHintColour);

  ui.MoveFocus(kSearchBox);
  EXPECT_EQ(ui.Text(kSearchBox), "");
  EXPECT_EQ(ui.TextColour(kSearchBox), (Rgb{235, 106, 56}));

  ui.MoveFocus(kGameListName);  // left empty: the hint comes back in grey
  EXPECT_EQ(ui.Text(kSearchBox), kSearchHint);
  EXPECT_EQ(ui.TextColour(kSearchBox), (Rgb{192, 192, 192}));

  ui.MoveFocus(kSearchBox);
  ui.SetText(kSearchBox, "fifa");
  ui.MoveFocus(kGameListName);  // typed text stays
  EXPECT_EQ(ui.Text(kSearchBox), "fifa");
  EXPECT_EQ(ui.TextColour(kSearchBox), kSearchTextColour);
  ui.MoveFocus(kSearchBox);
  EXPECT_EQ(ui.Text(kSearchBox), "fifa");
}

// Accepted forms are Y-M-D with one- or two-digit month and day, optionally followed by a space
// and H:MM or HH:MM, with optional :SS. A later time sorts after the bare date. Everything
// rejected, including 2019-02-29 and years below 0100, gets the same key as 0100-01-01, so
// unreadable dates tie with the earliest readable one.
TEST(ReleaseDateKey, ReadsDatesAndPutsTheRestAtTheStart) {
  const std::int64_t earliest = EarliestReleaseDateKey();
  EXPECT_LT(ReleaseDateKey("2019-11-14"), ReleaseDateKey("2019-11-15"));
  EXPECT_LT(ReleaseDateKey("2019-11-15"), ReleaseDateKey("2019-11-15 7:05"));
  EXPECT_LT(ReleaseDateKey("2019-11-15 07:05"), ReleaseDateKey("2019-11-15 07:05:01"));
  EXPECT_EQ(ReleaseDateKey("2019-1-5"), ReleaseDateKey("2019-01-05"));
  EXPECT_LT(ReleaseDateKey("1999-12-31"), ReleaseDateKey("2000-01-01"));
  EXPECT_EQ(ReleaseDateKey("0100-01-01"), earliest);
  EXPECT_GT(ReleaseDateKey("0100-01-02"), earliest);
  EXPECT_NE(ReleaseDateKey("2020-02-29"), earliest);
  for (const char* bad : {"", "2019", "2019-11", "2019-13-01", "2019-02-30", "2019-02-29", "0099-12-31",
                          "2019-11-15T07:00:00Z", "2019/11/15", "2019-11-15 ", "2019-11-15 25:00", "x2019-11-15",
                          "12019-11-15", "2019-11-15 7:5"}) {
    EXPECT_EQ(ReleaseDateKey(bad), earliest) << bad;
  }
}

// Only the type text before a parenthesised marker counts: 订阅 10, 本体 9, 同捆包 8, DLC 7, 内购 6. Any
// other text gets 0, including a space before the parenthesis, a leading parenthesis and
// lower-case "dlc".
TEST(SaleTypeKey, ByTheBaseTypeBeforeTheMarkers) {
  struct Case {
    const char* type;
    int key;
  };
  const Case cases[] = {{"订阅", 10},    {"本体", 9},     {"本体(DGS)", 9}, {"本体(S)", 9}, {"同捆包(G)", 8},
                        {"DLC", 7},      {"DLC(DG)", 7},  {"内购", 6},      {"其他", 0},    {"", 0},
                        {"(本体)", 0},   {"本体 (S)", 0}, {"dlc", 0}};
  for (const auto& c : cases) EXPECT_EQ(SaleTypeKey(c.type), c.key) << c.type;
}

// Leading marks are skipped. A Latin letter gives 1–26 whatever its case or accent (Ö→15, ß→19,
// Æ→1), a digit gives 27–36, and a Chinese character gives its pinyin initial (战 and 戰→26, 安→1,
// 一→25). Empty or blank names give 1, and any other first character gives -1. Here the right
// single quote is skipped while the left one is not.
TEST(NameSortKey, FirstSignificantCharacter) {
  struct Case {
    const char* name;
    int key;
  };
  const Case cases[] = {
      {"apex", 1},           {"Apex", 1},          {"Zuma", 26},         {"0 A.D.", 27},
      {"9 Monkeys", 36},     {"战地风云", 26},     {"安魂曲", 1},        {"一起来", 25},
      {"戰地風雲", 26},      {"《模拟人生》", 13}, {"《》：- 'x", 24},   {"", 1},
      {"  ", 1},             {"’Tis", 20},         {"‘Tis", -1},         {"!Bang", -1},
      {"ＦＩＦＡ", -1},      {"の", -1},           {"\xFF" "abc", -1},  {"Привет", -1},
      // A Latin letter with a mark sorts with its base letter.
      {"Ökoland", 15},       {"Björn's Saga", 2},  {"Éire", 5},          {"éclair", 5},
      {"Łódź", 12},          {"Ægir", 1},          {"ßeta", 19},         {"Château Noir", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(NameSortKey(c.name), c.key) << c.name;
}

// Newest first. "none" and "bad" both get the earliest key, so they tie at the end in fill order.
TEST_F(ListToolsTest, SortByReleaseDateNewestFirstUnreadableLast) {
  Fill({{"none", "DLC", "", "", ""},
        {"old", "DLC", "", "", "2001-05-01"},
        {"bad", "DLC", "", "", "2019-02-30"},
        {"new", "DLC", "", "", "2021-03-04"},
        {"mid", "DLC", "", "", "2015-12-31"}});
  ASSERT_TRUE(ui.CloseDropDown(kSortBox, static_cast<int>(SortOrder::ReleaseDate)));
  EXPECT_EQ(ListIds(), (Ids{"new", "mid", "old", "none", "bad"}));
  EXPECT_EQ(ui.MemoryList().LastVisibleRow(), 0);
}

// Descending by SaleTypeKey; the three 本体 rows tie at 9 and keep their fill order.
TEST_F(ListToolsTest, SortBySaleTypeGroupsBaseGamesWhateverTheirMarkers) {
  Fill({{"dlc", "DLC(G)", "", "", ""},
        {"base-dgs", "本体(DGS)", "", "", ""},
        {"other", "其他", "", "", ""},
        {"sub", "订阅", "", "", ""},
        {"base-s", "本体(S)", "", "", ""},
        {"bundle", "同捆包", "", "", ""},
        {"base", "本体", "", "", ""},
        {"coins", "内购(S)", "", "", ""}});
  ASSERT_TRUE(ui.CloseDropDown(kSortBox, static_cast<int>(SortOrder::SaleType)));
  EXPECT_EQ(ListIds(), (Ids{"sub", "base-dgs", "base-s", "base", "bundle", "dlc", "coins", "other"}));
}

// Ascending by NameSortKey: "!Bang" has -1, then "安", empty and "apex" tie at 1 in fill order. 战
// and Zuma tie at 26, and "1942" gives 28 and comes last.
TEST_F(ListToolsTest, SortByNameOnTheFirstInitial) {
  Fill({{"digit", "DLC", "", "1942", ""},
        {"zhan", "DLC", "", "战地风云", ""},
        {"bang", "DLC", "", "!Bang", ""},
        {"an", "DLC", "", "安魂曲", ""},
        {"book", "DLC", "", "《模拟人生》", ""},
        {"yi", "DLC", "", "一起来", ""},
        {"Zuma", "DLC", "", "Zuma", ""},
        {"empty", "DLC", "", "", ""},
        {"apex", "DLC", "", "apex", ""}});
  ASSERT_TRUE(ui.CloseDropDown(kSortBox, static_cast<int>(SortOrder::Name)));
  EXPECT_EQ(ListIds(), (Ids{"bang", "an", "empty", "apex", "book", "yi", "zhan", "Zuma", "digit"}));
}

// A type whose marker contains S gets kOnSaleSortValue and sorts first, others tie at 0 in fill
// order. The selected rows (ids 1 and 4) stay selected wherever they move, across both sorts.
TEST_F(ListToolsTest, SortOnSaleFirstAndSelectionMovesWithRows) {
  Fill({{"1", "DLC", "", "", "2001-01-01"},
        {"2", "本体(GS)", "", "", "2002-01-01"},
        {"3", "DLC(DG)", "", "", "2003-01-01"},
        {"4", "同捆包(S)", "", "", "2004-01-01"}});
  ui.List().SelectRow(0);
  ui.List().SelectRow(3);
  ASSERT_TRUE(ui.CloseDropDown(kSortBox, static_cast<int>(SortOrder::OnSale)));
  EXPECT_EQ(ListIds(), (Ids{"2", "4", "1", "3"}));
  EXPECT_EQ(SelectedIds(), (Ids{"4", "1"}));
  ASSERT_TRUE(ui.CloseDropDown(kSortBox, static_cast<int>(SortOrder::ReleaseDate)));
  EXPECT_EQ(ListIds(), (Ids{"4", "3", "2", "1"}));
  EXPECT_EQ(SelectedIds(), (Ids{"4", "1"}));
}

// Closing the drop-down with the same choice still sorts again from the current cells. "new" now
// holds 1990, so it drops below "old", and the view returns to the top.
TEST_F(ListToolsTest, ClosingWithoutAChangeSortsAgainAndScrollsUp) {
  Fill({{"old", "DLC", "", "", "2001-01-01"}, {"new", "DLC", "", "", "2021-01-01"}});
  ASSERT_TRUE(ui.CloseDropDown(kSortBox, static_cast<int>(SortOrder::ReleaseDate)));
  EXPECT_EQ(ListIds(), (Ids{"new", "old"}));
  ui.List().MakeRowVisible(1);
  ui.List().SetCellText(0, kColumnReleaseDate, "1990-01-01");  // the cells changed since
  const int sorts = ui.MemoryList().SortCount();
  ASSERT_TRUE(ui.CloseDropDown(kSortBox));  // opened and closed, choice unchanged
  EXPECT_EQ(ui.MemoryList().SortCount(), sorts + 1);
  EXPECT_EQ(ListIds(), (Ids{"old", "new"}));
  EXPECT_EQ(ui.MemoryList().LastVisibleRow(), 0);
}

// With no drop-down selection SortGames neither sorts nor scrolls.
TEST_F(ListToolsTest, NoSortWhenTheBoxHasNoSelection) {
  Fill({{"old", "DLC", "", "", "2001-01-01"}, {"new", "DLC", "", "", "2021-01-01"}});
  ui.SetSelectedIndex(kSortBox, -1);
  SortGames(cache, ui);
  EXPECT_EQ(ui.MemoryList().SortCount(), 0);
  EXPECT_EQ(ui.MemoryList().LastVisibleRow(), 0);
}

// The cache memoises NameSortKey per distinct name, so five names asked twice leave five entries.
// SearchFormsOf gives the folded, mark-free text plus its simplified form, which is empty when
// simplifying changes nothing.
TEST_F(ListToolsTest, TheCacheAnswersAsTheFunctionsDo) {
  for (const char* name : {"战地风云", "Apex", "", "《模拟人生》", "1942"}) {
    EXPECT_EQ(cache.NameSortKeyOf(name), NameSortKey(name)) << name;
    EXPECT_EQ(cache.NameSortKeyOf(name), NameSortKey(name)) << name;  // now from the cache
  }
  EXPECT_EQ(cache.NameEntries(), 5u);
  const ListToolsCache::SearchForms& forms = cache.SearchFormsOf("SIMS_4模擬 市民");
  EXPECT_EQ(forms.folded, "sims_4模擬市民");
  EXPECT_EQ(forms.foldedSimplified, "sims_4模拟市民");
  EXPECT_EQ(cache.SearchFormsOf("PLAIN").foldedSimplified, "");  // nothing to simplify
}

// Events for other controls or kinds return false and leave no messages and no text behind.
TEST_F(ListToolsTest, OtherEventsAreNotTheListTools) {
  EXPECT_FALSE(HandleListToolsEvent(cache, ui, {EventKind::ButtonClicked, "按钮2"}));
  EXPECT_FALSE(HandleListToolsEvent(cache, ui, {EventKind::DropDownClosed, "ex_"}));
  EXPECT_FALSE(HandleListToolsEvent(cache, ui, {EventKind::EditKeyPressed, "新台币_edit", kEnterKey}));
  EXPECT_FALSE(HandleListToolsEvent(cache, ui, {EventKind::ListRightClicked, std::string(kGameListName)}));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(ui.Text("新台币_edit"), "");
}

// Warming up the Chinese text tables changes no result.
TEST(WarmUpChineseText, LeavesTheAnswersAlone) {
  WarmUpChineseText();
  EXPECT_EQ(NameSortKey("戰"), 26);
  EXPECT_EQ(NormaliseSearchText("模擬"), "模擬");
}

// The service on its own: typed columns in, the keys of the new order out.
TEST(SearchAndSort, GivesTheKeysOfEachOrderFromTypedColumns) {
  // The service reads parallel per-row columns and returns a ListOrder: the match count and
  // per-row "1"/"999" search keys for a query, or per-row sort values for a sort.
  ListToolsCache cache;
  ListKeyColumns columns;
  columns.itemNames = {"ALPHA_PC", "BETA_PC", "GAMMA"};
  columns.displayNames = {"Alpha", "《测试》游戏", "Gamma: Deluxe"};
  columns.types = {"本体", "DLC(S)", "同捆包"};
  columns.releaseDates = {"2019-11-15", "", "2020-01-02 7:05"};

  SearchAndSortRequest search;
  search.query = "_pc";
  std::optional<ListOrder> order = SearchAndSort(cache, search, columns);
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(order->matches, 2);
  EXPECT_EQ(order->searchKeys, (std::vector<std::string>{"1", "1", "999"}));
  // An empty query matches nothing and keeps the order.
  search.query = "";
  order = SearchAndSort(cache, search, columns);
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(order->matches, 0);
  EXPECT_EQ(order->searchKeys, (std::vector<std::string>{"999", "999", "999"}));

  // value() throws if no order comes back, so each sort tried here must yield one.
  const auto keys = [&](SortOrder sort) {
    SearchAndSortRequest request;
    request.sort = static_cast<int>(sort);
    std::vector<SortValue> values = SearchAndSort(cache, request, columns).value().values;
    return values;
  };
  // Sale-type values come from the base type before the markers: 本体 9, DLC(S) 7, 同捆包 8.
  EXPECT_EQ(keys(SortOrder::SaleType), (std::vector<SortValue>{std::int64_t{9}, std::int64_t{7}, std::int64_t{8}}));
  EXPECT_EQ(keys(SortOrder::OnSale), (std::vector<SortValue>{std::int64_t{0}, std::int64_t{kOnSaleSortValue}, std::int64_t{0}}));
  // "《测试》游戏": the marks go, 测 (cè) is C.
  EXPECT_EQ(keys(SortOrder::Name), (std::vector<SortValue>{std::int64_t{1}, std::int64_t{3}, std::int64_t{7}}));
  EXPECT_EQ(keys(SortOrder::ReleaseDate)[1], SortValue(EarliestReleaseDateKey()));

  // A default request gives no order, and neither does sort index 4; a query, even an empty one,
  // does.
  SearchAndSortRequest none;
  EXPECT_FALSE(SearchAndSort(cache, none, columns).has_value());
  none.sort = 4;
  EXPECT_FALSE(SearchAndSort(cache, none, columns).has_value());
}

}  // namespace
}  // namespace qlm
