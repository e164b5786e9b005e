/*
 * A ColumnIndex exists only for columns that Find has touched. RowAppended and CellChanging patch
 * the columns that already exist and skip the rest. Key decides the spelling a cell is filed under
 * in both paths.
 */
#include "window/game_list_find_index.h"
#include "support/ascii_text.h"

#include <set>
#include <unordered_map>

namespace qlm {

namespace {

bool ValidColumn(int column) { return column >= 0 && column < kGameListColumns; }

// Together with std::equal_to<>, is_transparent lets rowsByKey.find take a std::string_view
// without building a std::string first.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

}  // namespace

struct GameListFindIndex::ColumnIndex {
  // Rows by key; the set's first element is the first match.
  std::unordered_map<std::string, std::set<int>, TextHash, std::equal_to<>> rowsByKey;

  void Add(int column, std::string_view text, int row) { rowsByKey[Key(column, text)].insert(row); }
  // An emptied bucket is erased, so a key stays in rowsByKey only while at least one row holds it.
  void Remove(int column, std::string_view text, int row) {
    auto bucket = rowsByKey.find(Key(column, text));
    if (bucket == rowsByKey.end()) return;
    bucket->second.erase(row);
    if (bucket->second.empty()) rowsByKey.erase(bucket);
  }
};

GameListFindIndex::GameListFindIndex() : columns_(kGameListColumns) {}
GameListFindIndex::~GameListFindIndex() = default;

std::string GameListFindIndex::Key(int column, std::string_view text) {
  return column == kColumnOfferId ? LowerAscii(text) : std::string(text);
}

int GameListFindIndex::Find(int column, std::string_view text, int rowCount, const CellReader& cell) {
  if (!ValidColumn(column)) return -1;
  auto& index = columns_[static_cast<std::size_t>(column)];
  // The first Find on a column reads all rowCount rows through cell. A negative rowCount reserves
  // nothing and adds no rows.
  if (!index) {
    index = std::make_unique<ColumnIndex>();
    index->rowsByKey.reserve(static_cast<std::size_t>(std::max(rowCount, 0)));
    for (int row = 0; row < rowCount; ++row) index->Add(column, cell(row, column), row);
  }
  // Only column 0 folds the search text. For the other columns, text is looked up as given, so
  // folded stays empty and unused.
  const std::string folded = column == kColumnOfferId ? Key(kColumnOfferId, text) : std::string();
  const auto bucket = index->rowsByKey.find(column == kColumnOfferId ? std::string_view(folded) : text);
  if (bucket == index->rowsByKey.end() || bucket->second.empty()) return -1;
  return *bucket->second.begin();
}

void GameListFindIndex::RowAppended(int row, const PackedCells& cells) {
  for (int column = 0; column < kGameListColumns; ++column) {
    if (auto& index = columns_[static_cast<std::size_t>(column)]) index->Add(column, cells[column], row);
  }
}

void GameListFindIndex::CellChanging(int row, int column, std::string_view oldText, std::string_view newText) {
  if (!ValidColumn(column)) return;
  if (auto& index = columns_[static_cast<std::size_t>(column)]) {
    // The row number stays the same, so the row simply moves from the old key's set to the new
    // one.
    index->Remove(column, oldText, row);
    index->Add(column, newText, row);
  }
}

void GameListFindIndex::Clear() {
  for (auto& index : columns_) index.reset();
}

}  // namespace qlm
