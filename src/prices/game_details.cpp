#include "prices/game_details.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "prices/cny_text.h"
#include "prices/price_query_failures.h"
#include "support/number_text.h"
#include "support/region_table.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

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

// What the line takes of a cell holding "(": the text between the first "("
// and the next one (or the end), every ")" taken out. A cell written in
// "显示原币种与人民币" holds its yuan there.
std::string TextInParentheses(std::string_view cell) {
  std::string_view part = cell.substr(cell.find('(') + 1);
  part = part.substr(0, part.find('('));
  std::string value;
  value.reserve(part.size());
  for (char c : part) {
    if (c != ')') value.push_back(c);
  }
  return value;
}

struct RankedValue {
  std::string text;  // as the line shows it
  float value = 0;   // what the regions are ordered by
};

// A region's place in the ranking, as the line has always read the cell that
// `mode` writes; nothing for a region that is left out.
std::optional<RankedValue> RankedValueAsRead(DisplayMode mode, const RegionPrice& price) {
  const bool plain = price.priceText.find('(') == std::string::npos;
  switch (mode) {
    case DisplayMode::RmbOnly:  // the cell is the yuan text, never "" nor " (0)"
      if (price.cnyText == "0" || price.cnyText == kNoRateText) return std::nullopt;
      return RankedValue{price.cnyText, static_cast<float>(price.cny)};
    case DisplayMode::SourceOnly:  // the cell is the price text
      if (price.priceText.empty() || price.priceText == "0" || price.priceText == " (0)") return std::nullopt;
      if (plain) return RankedValue{price.priceText, price.price};
      break;
    case DisplayMode::SourceAndRmb:  // "price (yuan)": the yuan are ranked
      if (price.priceText.empty() && price.cnyText == "0") return std::nullopt;  // the cell " (0)"
      if (plain) {
        if (price.cnyText == kNoRateText) return std::nullopt;
        return RankedValue{price.cnyText, static_cast<float>(price.cny)};
      }
      break;
  }
  // A price text holding "(": the service sends plain numbers, so this is
  // what it should not send. Ranked by what its cell shows between the
  // parentheses, as the line always read it.
  std::string text = TextInParentheses(PriceCellText(mode, price));
  if (text == kNoRateText) return std::nullopt;
  const float value = TextToSingle(text);
  return RankedValue{std::move(text), value};
}

// As read, less an amount no one pays (negative, or beyond any number):
// such a price has no yuan and takes no place.
std::optional<RankedValue> RankedValueOf(DisplayMode mode, const RegionPrice& price) {
  if (!IsUsableAmount(price.price)) return std::nullopt;
  std::optional<RankedValue> ranked = RankedValueAsRead(mode, price);
  if (ranked && !IsUsableAmount(ranked->value)) return std::nullopt;
  return ranked;
}

}  // namespace

std::vector<RankingEntry> PriceRankingEntries(const ShownPrices& shown) {
  std::vector<RankingEntry> entries;
  // The first region's cell alone decides whether the game counts as
  // queried; only "仅显示原币种价格" writes an empty one.
  if (shown.mode == DisplayMode::SourceOnly && shown.regions.front().priceText.empty()) return entries;

  struct Ranked {
    std::string_view region;
    RankedValue value;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(kRegionCount);
  for (const RegionInfo& region : RegionTable()) {
    std::optional<RankedValue> value = RankedValueOf(shown.mode, shown.regions[static_cast<std::size_t>(region.index - 1)]);
    if (value) ranked.push_back({region.columnTitle, std::move(*value)});
  }
  // Stable: regions of equal value keep their region order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.value.value < b.value.value; });
  const std::size_t count = std::min<std::size_t>(ranked.size(), kRankingLength);
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string& value = ranked[i].value.text;
    // The line was once joined with "|" between a region and its value and
    // every "|" made a "(" after: a "|" in a value reads as "(" still.
    std::replace(value.begin(), value.end(), '|', '(');
    entries.push_back({ranked[i].region, std::move(value)});
  }
  return entries;
}

std::string PriceRanking(const ShownPrices& shown) {
  const std::vector<RankingEntry> entries = PriceRankingEntries(shown);
  if (entries.empty()) return std::string(kNoRanking);
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text.append("< ");
    text.append(entries[i].region).append("(").append(entries[i].value).append(") ");
  }
  return text;
}

std::string PriceRanking(const std::optional<ShownPrices>& shown) {
  return shown ? PriceRanking(*shown) : std::string(kNoRanking);
}

std::optional<float> RankedCnyValue(std::string_view cnyText) {
  if (cnyText.empty() || cnyText == "0" || cnyText == " (0)") return std::nullopt;
  const std::string text = cnyText.find('(') == std::string_view::npos ? std::string(cnyText) : TextInParentheses(cnyText);
  if (text == kNoRateText) return std::nullopt;
  const float value = TextToSingle(text);
  // An amount no one pays (negative, or beyond any number) takes no place.
  if (!IsUsableAmount(value)) return std::nullopt;
  return value;
}

std::string LanguageNamesFor(std::string_view localeCodes) {
  std::string text(localeCodes);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const LanguageName& language : kLanguageTable) ReplaceAll(text, language.code, language.name);
  return text;
}

void ShowSelectedGameDetails(Toolkit& toolkit, const ShownPriceTable& shown) {
  GameList& list = toolkit.List();
  const int current = list.CurrentRow();
  // One crossing for the whole row; with no row every cell reads empty.
  const RowTexts row = current < 0 ? RowTexts() : list.RowCells(current);

  toolkit.SetText(kLanguageLabel, LanguageNamesFor(CellOf(row, kColumnLanguages)));
  std::string caption(kDetailsCaptionPrefix);
  caption.append(CellOf(row, kColumnDisplayName));
  toolkit.SetText(kPriceGroup, caption);
  if (current < 0) {
    toolkit.SetText(kPriceLabel, kNoRanking);
    toolkit.SetToolTip(kPriceLabel, "");
    return;
  }
  const std::string& offerId = CellOf(row, kColumnOfferId);
  const std::shared_ptr<const PriceQueryShortfall> shortfall = shown.ShortfallOf(offerId);
  toolkit.SetText(kPriceLabel, PriceLabelText(PriceRanking(shown.Find(offerId)), shortfall.get()));
  // The label may cut a long note: its tooltip names every region.
  toolkit.SetToolTip(kPriceLabel, shortfall != nullptr ? ShortfallNote(*shortfall, 0) : std::string());
}

std::string PriceLabelText(std::string_view ranking, const PriceQueryShortfall* shortfall) {
  std::string note = shortfall != nullptr ? ShortfallNote(*shortfall) : std::string();
  if (note.empty()) return std::string(ranking);
  return note.append(kNoteSeparator).append(ranking);
}

}  // namespace qlm
