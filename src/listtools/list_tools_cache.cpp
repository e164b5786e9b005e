#include "listtools/list_tools_cache.h"

#include "listtools/search.h"
#include "listtools/sorting.h"
#include "listtools/text_forms.h"
#include "support/chinese_text.h"
#include "support/cp936.h"

namespace qlm {

const ListToolsCache::SearchForms& ListToolsCache::SearchFormsOf(std::string_view searchText) {
  if (const auto known = search_.find(searchText); known != search_.end()) return known->second;
  if (search_.size() >= kMaxEntries) search_.clear();
  const std::string normalised = NormaliseSearchText(searchText);
  SearchForms forms;
  forms.folded = FoldLatinCase(normalised);
  std::string simplified = FoldLatinCase(ToSimplifiedChinese(normalised));
  if (simplified != forms.folded) forms.foldedSimplified = std::move(simplified);
  return search_.emplace(std::string(searchText), std::move(forms)).first->second;
}

int ListToolsCache::NameSortKeyOf(std::string_view displayName) {
  if (const auto known = nameKeys_.find(displayName); known != nameKeys_.end()) return known->second;
  if (nameKeys_.size() >= kMaxEntries) nameKeys_.clear();
  const int key = NameSortKey(displayName);
  nameKeys_.emplace(std::string(displayName), key);
  return key;
}

void WarmUpChineseText(std::stop_token stop) {
  // The CJK Unified Ideographs block holds every Chinese character of code
  // page 936 but a handful; each answer lands in the per-character tables.
  // The first character also creates both transliterators.
  for (char32_t c = 0x4E00; c <= 0x9FFF && !stop.stop_requested(); ++c) {
    if (!IsCp936Representable(c)) continue;
    PinyinInitial(SimplifiedChineseChar(c));
  }
  // The Latin letters with marks that names start with ("Ö", "É") and the
  // transliterator behind them.
  for (char32_t c = 0xC0; c <= 0x17F && !stop.stop_requested(); ++c) LatinBaseLetter(c);
}

}  // namespace qlm
