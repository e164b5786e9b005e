#pragma once
// What the search and the name sort work out once per distinct name and keep
// for the rest of the run. Mapping a name to simplified characters and to its
// pinyin initial goes through ICU, which is far too slow to repeat for every
// row on every Enter; the names do not change after loading, so each distinct
// text is worked out the first time a search or sort meets it.
//
// One per process (ProcessObjects). Not thread-safe: the search and the sorts
// run on the user-interface thread, and so must every use of the cache.
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qlm {

class ListToolsCache {
 public:
  // The forms of one row's search text that a query is matched against.
  struct SearchForms {
    std::string folded;            // NormaliseSearchText, A-Z made lower case
    std::string foldedSimplified;  // the same through ToSimplifiedChinese; "" when identical to `folded`
  };

  // The forms of `searchText` (column 2 followed by column 3 of a row).
  const SearchForms& SearchFormsOf(std::string_view searchText);

  // NameSortKey of a display name (column 3).
  int NameSortKeyOf(std::string_view displayName);

  std::size_t SearchEntries() const { return search_.size(); }
  std::size_t NameEntries() const { return nameKeys_.size(); }

  // More distinct texts than any catalogue holds: should the names ever
  // change under the cache, it starts afresh rather than grow without end.
  static constexpr std::size_t kMaxEntries = 500'000;

 private:
  // Heterogeneous look-up: a row's text is found without copying it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, SearchForms, TextHash, std::equal_to<>> search_;
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> nameKeys_;
};

// Readies ICU's two transliterators (traditional to simplified, Han to Latin)
// and the per-character tables behind them for the Chinese characters of
// code page 936, so that the first search or name sort does not pay for it.
// Creating the Han-Latin rules alone takes a few hundred milliseconds: call
// this at start-up on a thread of its own, never on the user-interface
// thread. It takes about a second; `stop` ends it early (a std::jthread
// that is destroyed at the end of the program asks for that, so the tables
// are not torn down under it). Thread-safe; calling it again costs little.
void WarmUpChineseText(std::stop_token stop = {});

}  // namespace qlm
