#include "listtools/sorting.h"

#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/game_list_fill.h"
#include "listtools/search_and_sort.h"
#include "listtools/text_forms.h"
#include "support/chinese_text.h"
#include "support/utf8.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

// The removals of the name sort, in order. The last is the right single
// quotation mark; the search removes the left one instead.
constexpr std::array<std::string_view, 8> kNameRemovals = {" ", ":", "：", "《", "》", "-", "'", "’"};

// The alphabet of NameSortKey: a letter's or digit's key is its position here, from 1.
constexpr std::string_view kNameKeyAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNoNameKey = -1;
constexpr int kEmptyNameKey = 1;

constexpr int kEarliestYear = 100;
constexpr int kLatestYear = 9999;

// Reads 1 to `maxDigits` decimal digits from the front of `text` into `value`.
bool TakeNumber(std::string_view& text, std::size_t minDigits, std::size_t maxDigits, int& value) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < maxDigits + 1 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits < minDigits || digits > maxDigits) return false;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

std::int64_t SecondsSinceYearOne(int year, int month, int day, int seconds) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                      std::chrono::day{static_cast<unsigned>(day)}};
  const sys_days yearOne{std::chrono::year{1} / January / 1};
  return (date - yearOne).count() * std::int64_t{86400} + seconds;
}

int AlphabetKey(char32_t c) {
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  if (c == 0 || c >= 0x80) return kNoNameKey;
  const std::size_t at = kNameKeyAlphabet.find(static_cast<char>(c));
  return at == std::string_view::npos ? kNoNameKey : static_cast<int>(at) + 1;
}

}  // namespace

std::int64_t EarliestReleaseDateKey() { return SecondsSinceYearOne(kEarliestYear, 1, 1, 0); }

std::int64_t ReleaseDateKey(std::string_view text) {
  int year = 0, month = 0, day = 0;
  if (!TakeNumber(text, 3, 4, year) || !TakeChar(text, '-') || !TakeNumber(text, 1, 2, month) ||
      !TakeChar(text, '-') || !TakeNumber(text, 1, 2, day)) {
    return EarliestReleaseDateKey();
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (year < kEarliestYear || year > kLatestYear || !date.ok()) return EarliestReleaseDateKey();
  int seconds = 0;
  if (!text.empty()) {
    int hour = 0, minute = 0, second = 0;
    if (!TakeChar(text, ' ')) return EarliestReleaseDateKey();
    while (TakeChar(text, ' ')) {
    }
    if (!TakeNumber(text, 1, 2, hour) || !TakeChar(text, ':') || !TakeNumber(text, 2, 2, minute)) {
      return EarliestReleaseDateKey();
    }
    if (TakeChar(text, ':') && !TakeNumber(text, 2, 2, second)) return EarliestReleaseDateKey();
    if (!text.empty() || hour > 23 || minute > 59 || second > 59) return EarliestReleaseDateKey();
    seconds = (hour * 60 + minute) * 60 + second;
  }
  return SecondsSinceYearOne(year, month, day, seconds);
}

int SaleTypeKey(std::string_view typeText) {
  const std::string_view base = typeText.substr(0, typeText.find('('));
  if (base == "订阅") return 10;
  if (base == "本体") return 9;
  if (base == "同捆包") return 8;
  if (base == "DLC") return 7;
  if (base == "内购") return 6;
  return 0;
}

int NameSortKey(std::string_view displayName) {
  // Only the first character of the initials counts, and each character maps
  // to one initial on its own, so only the first remaining character is mapped.
  const std::string rest = RemoveEach(displayName, kNameRemovals);
  if (rest.empty()) return kEmptyNameKey;
  const Utf8Step first = NextUtf8(rest, 0);
  if (!first.valid) return kNoNameKey;
  if (first.code_point < 0x80) return AlphabetKey(first.code_point);
  char initial = PinyinInitial(SimplifiedChineseChar(first.code_point));
  // A Latin letter with a mark ("Björn", "Éire") sorts with its bare letter.
  if (initial == 0) initial = LatinBaseLetter(first.code_point);
  return initial != 0 ? AlphabetKey(static_cast<unsigned char>(initial)) : kNoNameKey;
}

namespace {

// `order` worked out by the service and applied to the list.
void SortBy(ListToolsCache& cache, GameList& list, int order) {
  SearchAndSortRequest request;
  request.sort = order;
  if (std::optional<ListOrder> sorted = SearchAndSort(cache, request, ReadListKeyColumns(list, request))) {
    ApplyListOrder(list, std::move(*sorted));
  }
}

}  // namespace

void SortByReleaseDate(GameList& list) {
  ListToolsCache unused;  // the dates need no worked-out forms
  SortBy(unused, list, static_cast<int>(SortOrder::ReleaseDate));
}

void SortBySaleType(GameList& list) {
  ListToolsCache unused;
  SortBy(unused, list, static_cast<int>(SortOrder::SaleType));
}

void SortByName(ListToolsCache& cache, GameList& list) { SortBy(cache, list, static_cast<int>(SortOrder::Name)); }

void SortGames(ListToolsCache& cache, Toolkit& toolkit) {
  GameList& list = toolkit.List();
  SortBy(cache, list, toolkit.SelectedIndex(kSortBox));
  list.MakeRowVisible(0);
}

}  // namespace qlm
