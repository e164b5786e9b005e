#include "prices/game_details.h"

#include <algorithm>
#include <array>
#include <vector>

#include "prices/cny_text.h"
#include "support/number_text.h"
#include "window/region_table.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

// Columns of a game row that the details read (the catalogue's layout).
constexpr int kDisplayNameColumn = 3;
constexpr int kLanguagesColumn = 30;

// What the price query writes as the CNY text when a region's rate reads as 0.


struct LanguageName {
  std::string_view code;
  std::string_view name;
};

// Replaced in this order: a code's replacement is final before the next row
// is looked at. "el_gr" sits between "tr_tr" and "hu_hu".
constexpr std::array<LanguageName, 28> kLanguageTable{{
    {"da_dk", "丹麦文"},
    {"de_de", "德文"},
    {"en_us", "英文(美国)"},
    {"en_gb", "英文(英国)"},
    {"en_ca", "英文(加拿大)"},
    {"es_es", "西班牙语(西班牙)"},
    {"es_mx", "西班牙语(墨西哥)"},
    {"fi_fi", "芬兰语"},
    {"fr_ca", "法语(加拿大)"},
    {"fr_fr", "法语(法国)"},
    {"it_it", "意大利语"},
    {"ja_jp", "日文"},
    {"ko_kr", "韩文"},
    {"nl_nl", "荷兰语"},
    {"no_no", "挪威语"},
    {"pl_pl", "波兰文"},
    {"pt_br", "葡萄牙语(巴西)"},
    {"pt_pt", "葡萄牙语(葡萄牙)"},
    {"ru_ru", "俄文"},
    {"sv_se", "瑞典语"},
    {"th_th", "泰语"},
    {"cs_cz", "捷克语"},
    {"ar_sa", "阿拉伯语"},
    {"tr_tr", "土耳其语"},
    {"el_gr", "希腊语"},
    {"hu_hu", "马扎尔语"},
    {"zh_tw", "繁体中文"},
    {"zh_cn", "简体中文"},
}};

// Every occurrence of `from` in `text` replaced by `to`, left to right, no overlaps.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string::size_type at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + to.size());
  std::string::size_type start = 0;
  for (; at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

const std::string& CellOf(const RowTexts& row, int column) {
  static const std::string kEmpty;
  return column >= 0 && static_cast<std::size_t>(column) < row.size() ? row[column] : kEmpty;
}

}  // namespace

std::string RankingEntryFor(std::string_view cellText, std::string_view columnTitle) {
  if (cellText.empty() || cellText == "0" || cellText == " (0)") return {};
  std::string value;
  const auto open = cellText.find('(');
  if (open == std::string_view::npos) {
    value = cellText;
  } else {
    // "price (CNY)": the text between the first "(" and the next one, without ")".
    std::string_view part = cellText.substr(open + 1);
    part = part.substr(0, part.find('('));
    value.reserve(part.size());
    for (char c : part)
      if (c != ')') value.push_back(c);
  }
  if (value == kNoRateText) return {};
  // An amount no one pays (negative, or beyond any number) is left out.
  if (!IsUsableAmount(TextToSingle(value))) return {};
  std::string entry;
  entry.reserve(columnTitle.size() + 1 + value.size());
  entry.append(columnTitle).append("|").append(value);
  return entry;
}

std::string RankingEntryFor(Toolkit& toolkit, int column, std::string_view columnTitle) {
  GameList& list = toolkit.List();
  const int row = list.CurrentRow();
  return RankingEntryFor(row < 0 ? std::string() : list.CellText(row, column), columnTitle);
}

float RankingValueOf(std::string_view entry) {
  const auto bar = entry.find('|');
  if (bar == std::string_view::npos) return 0.0f;
  std::string_view second = entry.substr(bar + 1);
  return TextToSingle(second.substr(0, second.find('|')));
}

std::string PriceRankingFor(const RowTexts& row) {
  // The first region's cell alone decides whether the game counts as queried.
  if (CellOf(row, kFirstPriceColumn).empty()) return std::string(kNoRanking);

  struct Ranked {
    std::string entry;
    float value;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(kRegionCount);
  for (const RegionInfo& region : RegionTable()) {
    std::string entry = RankingEntryFor(CellOf(row, region.column), region.columnTitle);
    if (entry.empty()) continue;
    const float value = RankingValueOf(entry);
    ranked.push_back({std::move(entry), value});
  }
  // Stable: regions of equal value keep their region order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.value < b.value; });

  std::string text;
  const std::size_t shown = std::min<std::size_t>(ranked.size(), kRankingLength);
  for (std::size_t i = 0; i < shown; ++i) text.append(ranked[i].entry).append(") < ");
  if (text.empty()) return std::string(kNoRanking);
  std::replace(text.begin(), text.end(), '|', '(');
  // Drop "< " of the last separator, leaving ") " at the end. Both are ASCII,
  // so two bytes are two characters.
  text.resize(text.size() - 2);
  return text;
}

std::string LanguageNamesFor(std::string_view localeCodes) {
  std::string text(localeCodes);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const LanguageName& language : kLanguageTable) ReplaceAll(text, language.code, language.name);
  return text;
}

void ShowSelectedGameDetails(Toolkit& toolkit) {
  GameList& list = toolkit.List();
  const int current = list.CurrentRow();
  // One crossing for the whole row; with no row every cell reads empty.
  const RowTexts row = current < 0 ? RowTexts() : list.RowCells(current);

  toolkit.SetText(kLanguageLabel, LanguageNamesFor(CellOf(row, kLanguagesColumn)));
  std::string caption(kDetailsCaptionPrefix);
  caption.append(CellOf(row, kDisplayNameColumn));
  toolkit.SetText(kPriceGroup, caption);
  toolkit.SetText(kPriceLabel, PriceRankingFor(row));
}

}  // namespace qlm
