/*
 * Checks how a typed store address is cut down to a path, how that path picks a row of the game
 * list, and how a row's path becomes a page address that stays under the store prefix.
 * QueryByStoreAddress asks through an input box and compares the path with column 4 of each row.
 * On a match it selects that row alone, scrolls to it, waits and runs the query callback.
 * Otherwise it shows one of two messages. SafeStorePath encodes or refuses a path,
 * StorePageAddress builds on it, and OpenStorePage uses the first selected row or falls back to
 * the store front.
 */
#include "prices/store_address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "prices/list_menu.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kBase = "https://www.origin.com";
constexpr std::string_view kStoreFront = "https://www.origin.com/usa/zh-tw/store";
constexpr std::string_view kEditionPath = "/some-series/some-game/standard-edition";

// Every column text starts empty; only the offer id in column 0 and the store path in column 4 are
// filled, because matching and page opening read only these.
RowTexts Row(std::string_view offerId, std::string_view storePath) {
  RowTexts row(kGameListColumns);
  row[0] = offerId;
  row[4] = storePath;
  return row;
}

// Per the cases, the path keeps query text and doubled slashes and loses only one trailing slash,
// the segment name is case-sensitive, and an address with nothing after the segment, or with a
// second one, gives no path.
TEST(StorePathOfAddress, TakesTheTextAfterTheOnlyStoreSegment) {
  struct Case {
    std::string_view address;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"https://www.origin.com/usa/zh-tw/store/some-series/some-game/standard-edition/", std::string(kEditionPath)},
      {"https://www.origin.com/usa/zh-tw/store/some-series/some-game/standard-edition", std::string(kEditionPath)},
      {"https://www.origin.com/gbr/en-gb/store/some-series/some-game/standard-edition", std::string(kEditionPath)},
      // Nothing is stripped but one trailing "/".
      {"https://x/usa/zh-tw/store/some-series/some-game/standard-edition?x=1",
       "/some-series/some-game/standard-edition?x=1"},
      {"https://x/store/a/b//", "/a/b/"},
      {"/store/a", "/a"},
      {"/store/store/", "/store"},
      // A trailing empty part is dropped before the parts are counted.
      {"https://x/store/a/store/", "/a"},
      {"", std::nullopt},
      {"https://www.origin.com/usa/zh-tw/", std::nullopt},
      {"https://www.origin.com/usa/zh-tw/store", std::nullopt},
      {"https://www.origin.com/usa/zh-tw/STORE/a", std::nullopt},  // case-sensitive
      {"https://www.origin.com/usa/zh-tw/store/", std::nullopt},   // nothing after it
      {"https://x/store/a/store/b", std::nullopt},                 // more than one
  };
  for (const Case& c : cases) EXPECT_EQ(StorePathOfAddress(c.address), c.path) << c.address;
}

// Rows 2 and 3 share kEditionPath, and the starting selection 0, 1, 3 is set so each test can see
// whether the selection was replaced or left alone.
class QueryByStoreAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit_.SetWaitsSkipped(true);
    const RowTexts rows[] = {
        Row("OFR.1", "/other-series/other-game/standard-edition"),
        Row("OFR.2", "/some-series/some-game/deluxe-edition"),
        Row("OFR.3", kEditionPath),
        Row("OFR.4", kEditionPath),  // a duplicate: the first match wins
    };
    toolkit_.List().AppendRows(rows);
    const int selected[] = {0, 1, 3};
    toolkit_.List().SetSelectedRows(selected);
  }

  // A nullopt answer stands for the box being closed without OK; the callback records the
  // selection at the moment the query runs, which proves the match is selected first.
  void Query(std::optional<std::string> answer) {
    toolkit_.SetNextInputAnswer(std::move(answer));
    QueryByStoreAddress(toolkit_, [this] {
      ++queries_;
      selectedAtQuery_ = toolkit_.List().SelectedRows();
    });
  }

  MemoryToolkit toolkit_;
  int queries_ = 0;
  std::vector<int> selectedAtQuery_;
};

// The first row with an equal path wins, so row 2 is chosen over its duplicate row 3; it is
// scrolled into view and a single wait of 50 comes before the one query.
TEST_F(QueryByStoreAddressTest, SelectsTheMatchAloneShowsItWaitsAndQueries) {
  Query("https://www.origin.com/usa/zh-tw/store/some-series/some-game/standard-edition/");
  EXPECT_THAT(toolkit_.InputBoxes(), ElementsAre(ShownInputBox{"输入Origin游戏购买地址", "请输入需要查询的游戏的购买地址"}));
  EXPECT_EQ(queries_, 1);
  EXPECT_THAT(selectedAtQuery_, ElementsAre(2));
  EXPECT_EQ(toolkit_.MemoryList().LastVisibleRow(), 2);
  EXPECT_THAT(toolkit_.Waits(), ElementsAre(50));
  EXPECT_THAT(toolkit_.Messages(), IsEmpty());
}

TEST_F(QueryByStoreAddressTest, AnotherRegionInFrontOfStoreMatchesTheSameRow) {
  Query("https://www.origin.com/gbr/en-gb/store/some-series/some-game/standard-edition");
  EXPECT_EQ(queries_, 1);
  EXPECT_THAT(selectedAtQuery_, ElementsAre(2));
}

// Paths are compared exactly, so a kept query string, a change of case or a shorter path finds no
// row; the message appears and nothing is selected, waited on or queried.
TEST_F(QueryByStoreAddressTest, AddressNamingNoRowShowsTheMessageAndKeepsTheSelection) {
  const std::string_view addresses[] = {
      "https://www.origin.com/usa/zh-tw/store/some-series/some-game/standard-edition?x=1",
      "https://www.origin.com/usa/zh-tw/store/Some-Series/some-game/standard-edition",  // other case
      "https://www.origin.com/usa/zh-tw/store/some-series",
  };
  for (std::string_view address : addresses) {
    toolkit_.ClearMessages();
    Query(std::string(address));
    EXPECT_THAT(toolkit_.Messages(), ElementsAre(ShownMessage{"提示", "未找到匹配的游戏"})) << address;
    EXPECT_THAT(toolkit_.List().SelectedRows(), ElementsAre(0, 1, 3)) << address;
  }
  EXPECT_EQ(queries_, 0);
  EXPECT_THAT(toolkit_.Waits(), IsEmpty());
}

TEST_F(QueryByStoreAddressTest, AddressWithoutOneStoreSegmentSaysWhatAnAddressNeeds) {
  const std::optional<std::string> answers[] = {
      "",
      "abc",
      "https://www.origin.com/usa/zh-tw/some-series/some-game/standard-edition",
      "https://www.origin.com/usa/zh-tw/store/",
      "https://x/store/some-series/store/some-game",
  };
  for (const auto& answer : answers) {
    toolkit_.ClearMessages();
    Query(answer);
    // Every answer in this array holds a value, so *answer can be read here.
    EXPECT_THAT(toolkit_.Messages(), ElementsAre(ShownMessage{"提示", std::string(kNotAStoreAddress)})) << *answer;
  }
  // Closed without OK: the person changed their mind, nothing to say.
  toolkit_.ClearMessages();
  Query(std::nullopt);
  EXPECT_THAT(toolkit_.Messages(), IsEmpty());
  // One input box per call, the closed one included, so each call asked exactly once;
  // LastVisibleRow of -1 means nothing was scrolled to.
  EXPECT_EQ(toolkit_.InputBoxes().size(), std::size(answers) + 1);
  EXPECT_EQ(queries_, 0);
  EXPECT_THAT(toolkit_.Waits(), IsEmpty());
  EXPECT_THAT(toolkit_.List().SelectedRows(), ElementsAre(0, 1, 3));
  EXPECT_EQ(toolkit_.MemoryList().LastVisibleRow(), -1);
}

// Unreserved characters and sub-delims pass unchanged, while every other byte is percent-encoded,
// UTF-8 bytes one at a time. A "%" followed by two hex digits is kept, and any other "%" becomes
// %25, so "/a%2" gives "/a%252". Runs of "/" collapse to one. A "." or ".." segment, written plain
// or encoded, refuses the whole path.
TEST(SafeStorePath, EncodesWhatIsNoPathCharacterAndRefusesClimbing) {
  struct Case {
    std::string_view path;
    std::optional<std::string> safe;
  };
  const Case cases[] = {
      {kEditionPath, std::string(kEditionPath)},
      {"", ""},
      {"/", "/"},
      {"/a/b/", "/a/b/"},
      {"/a-b_c.d~e/x!$&'()*+,;=:@", "/a-b_c.d~e/x!$&'()*+,;=:@"},
      {"/a?b=1#top", "/a%3Fb=1%23top"},
      {"/a\\b", "/a%5Cb"},
      {"//evil.example/x", "/evil.example/x"},
      {"/a///b", "/a/b"},
      {"/游戏 1", "/%E6%B8%B8%E6%88%8F%201"},
      {"/a\r\n\tb", "/a%0D%0A%09b"},
      {"/100%", "/100%25"},
      {"/a%2", "/a%252"},
      {"/a%20b", "/a%20b"},  // an escape stays as it is
      {"/a%2Fb", "/a%2Fb"},
      {"/<x>\"{|}^`", "/%3Cx%3E%22%7B%7C%7D%5E%60"},
      {"/a..b/...", "/a..b/..."},
      {"/..", std::nullopt},
      {"/../../evil", std::nullopt},
      {"/a/./b", std::nullopt},
      {"/a/%2e%2E/b", std::nullopt},
      {"/.%2e", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeStorePath(c.path), c.safe) << c.path;
}

// The result is always the store front plus the safe path, and a refused path gives the bare store
// front. For the hostile paths the loop checks that the rest is empty or starts with "/", has no
// "//", and holds only printable ASCII other than "?", "#" and "\", so no path can change the host
// or add a query.
TEST(StorePageAddress, KeepsSchemeHostAndStorePrefixWhateverThePath) {
  EXPECT_EQ(StorePageAddress(kBase, kEditionPath),
            "https://www.origin.com/usa/zh-tw/store/some-series/some-game/standard-edition");
  EXPECT_EQ(StorePageAddress(kBase, ""), kStoreFront);
  EXPECT_EQ(StorePageAddress(kBase, "/../../evil"), kStoreFront);  // refused: the store front
  EXPECT_EQ(StorePageAddress("http://127.0.0.1:8080", "/a"), "http://127.0.0.1:8080/usa/zh-tw/store/a");

  const std::string_view hostile[] = {"//evil.example/x", "/@evil.example", "/a?u=https://evil.example",
                                      "/#@evil.example", "/\\\\evil.example\\x", "/%2e%2e/%2e%2e/x",
                                      "/\n/evil.example", "/\x7f\x80\xff"};
  for (std::string_view path : hostile) {
    const std::string address = StorePageAddress(kBase, path);
    ASSERT_TRUE(address.starts_with(kStoreFront)) << path;
    const std::string_view rest = std::string_view(address).substr(kStoreFront.size());
    EXPECT_TRUE(rest.empty() || rest.front() == '/') << path;
    EXPECT_EQ(rest.find("//"), std::string_view::npos) << path;
    for (char c : rest) {
      EXPECT_TRUE(c > 0x20 && c < 0x7f && c != '?' && c != '#' && c != '\\') << path << " gives " << address;
    }
  }
}

TEST(OpenStorePage, OpensTheCurrentRowsPageOrTheStoreFront) {
  MemoryToolkit toolkit;
  const RowTexts rows[] = {Row("OFR.1", "/first/game"), Row("OFR.2", kEditionPath), Row("OFR.3", "/../x?y")};
  toolkit.List().AppendRows(rows);

  OpenStorePage(toolkit, kBase);  // no row selected
  const int selected[] = {2, 1};
  toolkit.List().SetSelectedRows(selected);
  // Rows 2 and 1 are selected, yet row 1's page opens, so the first selected row is taken in row
  // order, not in the order passed.
  OpenStorePage(toolkit, kBase);  // the first selected row
  toolkit.List().SetSelectedRows(std::span<const int>(selected, 1));
  // Only row 2 is selected; its path climbs with ".." and holds "?", so it is refused and the
  // store front opens with no message.
  OpenStorePage(toolkit, kBase);  // a hostile store path

  EXPECT_THAT(toolkit.OpenedAddresses(),
              ElementsAre(std::string(kStoreFront),
                          "https://www.origin.com/usa/zh-tw/store/some-series/some-game/standard-edition",
                          std::string(kStoreFront)));
  EXPECT_THAT(toolkit.Messages(), IsEmpty());
}

TEST(ShowListMenu, ShowsTheQueryMenuAndReturnsTheChoice) {
  const ControlLayout* menu = FindMainWindowControl(kQueryMenu);
  ASSERT_NE(menu, nullptr);
  EXPECT_THAT(menu->items, ElementsAre(kMenuItemPriceQuery, kMenuItemQueryByAddress, "-", kMenuItemOpenStorePage, "-",
                                       kMenuItemSelectionTotals, kMenuItemPriceChart, kMenuItemExport, "-",
                                       kMenuItemAddToWatchList, kMenuItemWatchList));

  MemoryToolkit toolkit;
  toolkit.SetNextMenuChoice(std::string(kMenuItemQueryByAddress));
  toolkit.SetNextMenuChoice(std::string(kMenuItemOpenStorePage));
  // Queued choices come back in order, and once none are left the menu counts as dismissed and
  // returns an empty string; every call shows the menu titled 查询.
  EXPECT_EQ(ShowListMenu(toolkit), kMenuItemQueryByAddress);
  EXPECT_EQ(ShowListMenu(toolkit), kMenuItemOpenStorePage);
  EXPECT_EQ(ShowListMenu(toolkit), "");  // dismissed
  EXPECT_THAT(toolkit.MenusShown(), ElementsAre("查询", "查询", "查询"));
}

}  // namespace
}  // namespace qlm
