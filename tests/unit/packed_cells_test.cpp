/*
 * Tests PackedCells, a row of kGameListColumns texts: each case writes cells and expects both
 * Texts() and operator[] to match a full row whose unwritten cells are empty. The cases cover
 * writes in any order, a rewrite replacing a text, an empty write clearing a cell, copying a cell
 * of the same row while the row grows, and columns outside the row being ignored. Rows built from
 * longer or shorter vectors are cut or padded to the column count.
 */
#include "window/packed_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlm {
namespace {

// Builds a full-width row, empty except for the listed columns.
std::vector<std::string> Row(std::initializer_list<std::pair<int, std::string>> cells) {
  std::vector<std::string> texts(kGameListColumns);
  for (const auto& [column, text] : cells) texts[static_cast<std::size_t>(column)] = text;
  return texts;
}

TEST(PackedCells, KeepsEveryWriteLikeAFullRow) {
  struct Case {
    const char* name;
    void (*write)(PackedCells&);
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing written", [](PackedCells&) {}, Row({})},
      {"cells in any order",
       [](PackedCells& row) {
         row.Set(kColumnLanguages, "en_US,zh_TW");
         row.Set(0, "OFB-1");
         row.Set(kColumnSearchKey, "7");
       },
       Row({{0, "OFB-1"}, {kColumnLanguages, "en_US,zh_TW"}, {kColumnSearchKey, "7"}})},
      {"a rewrite replaces, an empty write clears",
       [](PackedCells& row) {
         row.Set(1, "本体");
         row.Set(1, "DLC(S)");
         row.Set(2, "gone");
         row.Set(2, "");
         row.Set(3, "");
       },
       Row({{1, "DLC(S)"}})},
      {"a text of another cell of the same row, while the row grows",
       [](PackedCells& row) {
         // Each write copies the previous column's text from the same row, so the row grows while
         // its own text is the source; every column ends as 100 'a'.
         row.Set(0, std::string(100, 'a'));
         for (int column = 1; column < kGameListColumns; ++column) row.Set(column, row[column - 1]);
       },
       std::vector<std::string>(kGameListColumns, std::string(100, 'a'))},
      {"columns outside the row are ignored",
       [](PackedCells& row) {
         // -1 and kGameListColumns lie just outside the row, so both writes are dropped.
         row.Set(-1, "x");
         row.Set(kGameListColumns, "y");
       },
       Row({})},
  };
  for (const Case& c : cases) {
    PackedCells row;
    c.write(row);
    EXPECT_EQ(row.Texts(), c.expected) << c.name;
    for (int column = 0; column < kGameListColumns; ++column) {
      EXPECT_EQ(row[column], c.expected[static_cast<std::size_t>(column)]) << c.name << ", column " << column;
    }
    // Reading outside the row gives an empty text.
    EXPECT_EQ(row[-1], "") << c.name;
    EXPECT_EQ(row[kGameListColumns], "") << c.name;
  }
}

TEST(PackedCells, TakesRowsOfAnyLength) {
  std::vector<std::string> longer(kGameListColumns + 3, "t");
  longer[4] = "";
  std::vector<std::string> expected(kGameListColumns, "t");
  expected[4] = "";
  // Texts past the column count are dropped, whether the row is built from a span or from a moved
  // vector.
  EXPECT_EQ(PackedCells(std::span<const std::string>(longer)).Texts(), expected);
  EXPECT_EQ(PackedCells(std::move(longer)).Texts(), expected);

  std::vector<std::string> shorter = {"OFB-2", "", "NAME"};
  // A short row is padded with empty cells up to the column count.
  EXPECT_EQ(PackedCells(std::move(shorter)).Texts(), Row({{0, "OFB-2"}, {2, "NAME"}}));
}

}  // namespace
}  // namespace qlm
