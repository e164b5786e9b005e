#pragma once
// The search box "编辑框1": Enter selects every row whose English or displayed
// name contains the typed text, deselects the others, puts the matching rows
// at the top and scrolls there. Spaces, colons, hyphens, book-title marks and
// apostrophes are ignored on both sides, Latin letters match without regard to
// case, and a name in traditional characters is also tried in simplified ones.
// While the box is empty and unfocused it shows a grey hint.
//
// All handlers run on the user-interface thread.
#include <string>
#include <string_view>

#include "listtools/list_tools_cache.h"
#include "window/toolkit.h"

namespace qlm {

// Key of a row matched by the last search, and of every other row.
inline constexpr int kSearchMatchKey = 1;
inline constexpr int kSearchMissKey = 999;
// The colour of typed text in the search box (the hint's grey is kHintColour).
inline constexpr Rgb kSearchTextColour{235, 106, 56};

// `text` with every " ", ":", "：", "《", "》", "-", "'" and "‘" removed, one
// after the other in that order. Full-width spaces and everything else stay.
std::string NormaliseSearchText(std::string_view text);

// Whether `needle` occurs in `haystack`, the letters A to Z compared without
// regard to case and every other byte exactly. In UTF-8 only whole characters
// can match whole characters, and no byte of a multi-byte character is a
// Latin letter.
bool ContainsIgnoringLatinCase(std::string_view haystack, std::string_view needle);

// The comparison of the search's sort: a value of 0 counts as 1000, and the
// answer is the first minus the second, so the lower key goes first.
// Non-integer values count as 0.
int CompareSearchKeys(const SortValue& first, const SortValue& second);

// The key-press handler of "编辑框1"; does nothing for any key but kEnterKey.
// On Enter: pending window events are handled, every row's column 31 becomes
// "1" when its column 2 followed by column 3 contains the query (as above,
// also after ToSimplifiedChinese of the row's text; the query itself is never
// converted) and "999" otherwise, exactly the matching rows are selected, the
// list scrolls to its first row and is sorted by those keys, matches first,
// each group in its former order. An empty query selects nothing and leaves
// the order as it was.
void SearchGames(ListToolsCache& cache, Toolkit& toolkit, int key);

// Focus handlers of "编辑框1". Gained: a box showing exactly the hint is
// emptied and set to kSearchTextColour. Lost: an empty box shows the hint
// again in kHintColour. Any other text is left alone.
void SearchBoxFocusGained(Toolkit& toolkit);
void SearchBoxFocusLost(Toolkit& toolkit);

}  // namespace qlm
