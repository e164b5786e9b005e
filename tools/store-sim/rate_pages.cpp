/*
 * Serves fixed exchange quotes from CNY as the two rate-provider pages. Convert looks both codes
 * up in the quote table, checks the amount, and then either scales the stored quote or takes a
 * result text the caller supplies. Each page function renders that Conversion as HTML. The second
 * page is then re-encoded through PageTextToGb2312 and its sorted code table. All data is
 * constant, so the same arguments always give the same bytes.
 */
#include "rate_pages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace qlm::sim {
namespace {

// One row of the quote table. Every amount is an integer in ten-thousandths, so no step needs
// floating point: 1405 stands for 0.1405 units per CNY.
struct Quote {
  std::string_view code;
  std::string_view name;       // Chinese currency name, as the pages write it
  std::int64_t perCnyE4;       // units per CNY, in ten-thousandths
};

// Magnitudes of mid-2021 quotes; the exact figures only need to be stable.
constexpr std::array<Quote, 25> kQuotes = {{
    {"CNY", "人民币", 10000},
    {"TWD", "新台币", 44300},
    {"HKD", "港币", 10875},
    {"KRW", "韩元", 1835200},
    {"SGD", "新加坡元", 1873},
    {"JPY", "日元", 204913},
    {"RUB", "卢布", 129410},
    {"THB", "泰铢", 49102},
    {"USD", "美元", 1405},
    {"EUR", "欧元", 1296},
    {"GBP", "英镑", 1107},
    {"AUD", "澳大利亚元", 2136},
    {"PLN", "波兰兹罗提", 5572},
    {"SEK", "瑞典克朗", 14710},
    {"NOK", "挪威克朗", 14823},
    {"BRL", "巴西雷亚尔", 7812},
    {"INR", "印度卢比", 117196},
    {"ZAR", "南非兰特", 26013},
    {"CAD", "加拿大元", 1921},
    {"PHP", "菲律宾比索", 79130},
    {"MYR", "马来西亚林吉特", 6455},
    {"ARS", "阿根廷比索", 1278350},
    {"TRY", "土耳其里拉", 45126},
    {"VND", "越南盾", 34521200},
    {"UYU", "乌拉圭比索", 56230},
}};

// Fixed update time written in every result row, so a page does not change between runs.
constexpr std::string_view kQuoteTime = "2021-06-01 10:00:00";

// Linear search over the 25 entries. Codes match exactly and case-sensitively, so "usd" is not
// found.
const Quote* FindQuote(std::string_view code) {
  for (const Quote& quote : kQuotes) {
    if (quote.code == code) return &quote;
  }
  return nullptr;
}

// Formats a ten-thousandths value with four decimals, padding the fraction with leading zeros.
// 1405 gives "0" + "." + "1405" = "0.1405". 10875 gives "1" and fraction "875", padded to
// "1.0875". 34521200 gives "3452.1200".
std::string FixedE4(std::int64_t valueE4) {
  std::string out = std::to_string(valueE4 / 10000);
  std::string fraction = std::to_string(valueE4 % 10000);
  out += '.';
  out.append(4 - fraction.size(), '0');
  out += fraction;
  return out;
}

// Accepts only plain decimal digits for a value from 1 to 1000000. "+5", " 5", "1.5", "0" and
// "1000001" all give nullopt, because from_chars must consume the whole text.
std::optional<std::int64_t> WholeAmount(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 1000000) {
    return std::nullopt;
  }
  return value;
}

// What both pages show: the pair's names and, when quoted, the converted
// amount and the reverse rate.
struct Conversion {
  std::string fromName;
  std::string toName;
  bool quoted = false;
  std::string amount;   // as asked, "1"
  std::string result;   // amount in the target currency, "0.1405"
  std::string reverse;  // one unit of the target in CNY, "7.1174"
};

// Builds what both pages need. Unknown codes keep the raw code as their display name, so a page
// still has headings.
Conversion Convert(std::string_view from, std::string_view to, std::string_view amount,
                   std::optional<std::string_view> shownResult) {
  Conversion c;
  const Quote* fromQuote = FindQuote(from);
  const Quote* toQuote = FindQuote(to);
  c.fromName = fromQuote != nullptr ? std::string(fromQuote->name) : std::string(from);
  c.toName = toQuote != nullptr ? std::string(toQuote->name) : std::string(to);
  const std::optional<std::int64_t> whole = WholeAmount(amount);
  // Quotes only run from CNY to some other currency with a valid whole amount. Any other request
  // keeps quoted false, and the pages then print the no-result text.
  if (from != "CNY" || to == "CNY" || !whole) return c;
  // An override text is taken as it stands and does not need the target in the table. There is no
  // real rate behind it, so the reverse cell is "-".
  if (shownResult) {
    c.quoted = true;
    c.amount = std::to_string(*whole);
    c.result = std::string(*shownResult);
    c.reverse = "-";
    return c;
  }
  // An unknown target without an override stays unquoted.
  if (toQuote == nullptr) return c;
  c.quoted = true;
  c.amount = std::to_string(*whole);
  // The amount is a whole number, so the product stays in ten-thousandths: USD 1405 times 3 gives
  // 4215, shown as "0.4215".
  c.result = FixedE4(toQuote->perCnyE4 * *whole);
  // The reverse rate is 1e8 / perCnyE4, rounded to nearest by adding half the divisor. For USD:
  // (100000000 + 702) / 1405 = 71174, shown as "7.1174".
  c.reverse = FixedE4((100000000 + toQuote->perCnyE4 / 2) / toQuote->perCnyE4);
  return c;
}

// GB2312 codes of the Chinese characters the pages use, sorted by code point.
struct Gb2312Code {
  char32_t codePoint;
  std::uint16_t code;
};
// Must stay sorted by codePoint, because PageTextToGb2312 searches it with lower_bound. Each code
// is written as two bytes, high byte first.
constexpr Gb2312Code kGb2312[] = {
    {0x4E4C, 0xCEDA}, {0x4E9A, 0xD1C7}, {0x4EBA, 0xC8CB}, {0x4ECA, 0xBDF1}, {0x4EF7, 0xBCDB}, {0x5143, 0xD4AA},
    {0x514B, 0xBFCB}, {0x5151, 0xB6D2}, {0x5170, 0xC0BC}, {0x5176, 0xC6E4}, {0x5178, 0xB5E4}, {0x5179, 0xD7C8},
    {0x5229, 0xC0FB}, {0x52A0, 0xBCD3}, {0x5357, 0xC4CF}, {0x5362, 0xC2AC}, {0x5370, 0xD3A1}, {0x53F0, 0xCCA8},
    {0x5409, 0xBCAA}, {0x571F, 0xCDC1}, {0x572D, 0xB9E7}, {0x5761, 0xC6C2}, {0x5916, 0xCDE2}, {0x5927, 0xB4F3},
    {0x5A01, 0xCDFE}, {0x5B9E, 0xCAB5}, {0x5BBE, 0xB1F6}, {0x5C14, 0xB6FB}, {0x5DF4, 0xB0CD}, {0x5E01, 0xB1D2},
    {0x5E03, 0xB2BC}, {0x5EA6, 0xB6C8}, {0x5EF7, 0xCDA2}, {0x5F8B, 0xC2C9}, {0x62C9, 0xC0AD}, {0x62FF, 0xC4C3},
    {0x632A, 0xC5B2}, {0x6362, 0xBBBB}, {0x63D0, 0xCCE1}, {0x6570, 0xCAFD}, {0x65B0, 0xD0C2}, {0x65E0, 0xCEDE},
    {0x65E5, 0xC8D5}, {0x65F6, 0xCAB1}, {0x66F4, 0xB8FC}, {0x6717, 0xC0CA}, {0x6765, 0xC0B4}, {0x6797, 0xC1D6},
    {0x679C, 0xB9FB}, {0x67E5, 0xB2E9}, {0x6839, 0xB8F9}, {0x6B27, 0xC5B7}, {0x6BD4, 0xB1C8}, {0x6C11, 0xC3F1},
    {0x6C47, 0xBBE3}, {0x6CE2, 0xB2A8}, {0x6CF0, 0xCCA9}, {0x6E2F, 0xB8DB}, {0x6FB3, 0xB0C4}, {0x724C, 0xC5C6},
    {0x7279, 0xCCD8}, {0x7387, 0xC2CA}, {0x745E, 0xC8F0}, {0x76FE, 0xB6DC}, {0x7B97, 0xCBE3}, {0x7D22, 0xCBF7},
    {0x7ED3, 0xBDE1}, {0x7F57, 0xC2DE}, {0x7F8E, 0xC3C0}, {0x8033, 0xB6FA}, {0x82F1, 0xD3A2}, {0x83F2, 0xB7C6},
    {0x897F, 0xCEF7}, {0x8BE2, 0xD1AF}, {0x8D8A, 0xD4BD}, {0x91CC, 0xC0EF}, {0x91CF, 0xC1BF}, {0x94E2, 0xEEF9},
    {0x9551, 0xB0F7}, {0x95F4, 0xBCE4}, {0x963F, 0xB0A2}, {0x96F7, 0xC0D7}, {0x975E, 0xB7C7}, {0x97E9, 0xBAAB},
    {0x9875, 0xD2B3}, {0x9996, 0xCAD7}, {0x9A6C, 0xC2ED},
};

}  // namespace

// CNY is in the table only as the source currency, so asking for its own rate gives "" like an
// unknown code.
std::string SimulatedRateText(std::string_view currencyCode) {
  const Quote* quote = FindQuote(currencyCode);
  if (quote == nullptr || currencyCode == "CNY") return {};
  return FixedE4(quote->perCnyE4);
}

// Decodes UTF-8 by hand: ASCII bytes are copied as they are, and each multi-byte sequence is
// folded into a code point. A code point found in the table becomes two bytes; anything else
// becomes a single '?'.
std::string PageTextToGb2312(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The sequence length comes from the lead byte. A stray continuation byte (0x80 to 0xBF) gets
    // length 1 and turns into '?'.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t codePoint = length == 4 ? (lead & 0x07u) : length == 3 ? (lead & 0x0Fu) : (lead & 0x1Fu);
    // The bound on i + k stops a sequence cut off at the end of the text from reading past it.
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += length;
    const auto* it = std::lower_bound(std::begin(kGb2312), std::end(kGb2312), codePoint,
                                      [](const Gb2312Code& entry, char32_t cp) { return entry.codePoint < cp; });
    // The length check means a one-byte sequence never matches an entry, even when its masked
    // value happens to equal a code point.
    if (length > 1 && it != std::end(kGb2312) && it->codePoint == codePoint) {
      out += static_cast<char>(it->code >> 8);
      out += static_cast<char>(it->code & 0xFF);
    } else {
      out += '?';
    }
  }
  return out;
}

std::string RateProvider1Page(std::string_view from, std::string_view to, std::string_view amount,
                              std::optional<std::string_view> shownResult) {
  const Conversion c = Convert(from, to, amount, shownResult);
  const std::string fromLabel = c.fromName + " " + std::string(from);
  const std::string toLabel = c.toName + " " + std::string(to);
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + c.fromName + "兑" + c.toName + "汇率换算 - 今日汇率查询</title>\n";
  page += "<link rel=\"stylesheet\" href=\"/css/main.css\">\n</head>\n<body>\n";
  page += "<div class=\"nav\"><a href=\"/\">首页</a> &gt; <a href=\"/hl/\">汇率换算</a></div>\n";
  page += "<form action=\"/hl/\" method=\"get\" class=\"hl_form\">\n";
  // The amount box shows the asked amount only when the result rows are shown, and "1" otherwise.
  page += "<input type=\"text\" name=\"q\" value=\"" + std::string(c.quoted ? c.amount : "1") + "\">\n";
  page += "<input type=\"hidden\" name=\"from\" value=\"" + std::string(from) + "\">";
  page += "<input type=\"hidden\" name=\"to\" value=\"" + std::string(to) + "\">\n";
  page += "<input type=\"submit\" value=\"换算\">\n</form>\n<div class=\"hl_result\">\n";
  // The first row gives the amount and converted value ("1" and "0.1405 USD"); the second gives
  // the reverse rate for one unit of the target.
  if (c.quoted) {
    page += "<table class=\"table\">\n";
    page += "<tr><th>" + fromLabel + "</th><th>" + toLabel + "</th><th>更新时间</th></tr>\n";
    page += "<tr><td>" + c.amount + "</td><td>" + c.result + " " + std::string(to) + "</td><td>" +
            std::string(kQuoteTime) + "</td></tr>\n";
    page += "<tr><td>1 " + std::string(to) + "</td><td>" + c.reverse + " " + std::string(from) + "</td><td>" +
            std::string(kQuoteTime) + "</td></tr>\n";
    page += "</table>\n";
  } else {
    page += "<p>查询结果: 无</p>\n";
  }
  page += "</div>\n<p class=\"note\">外汇牌价仅供参考</p>\n</body>\n</html>\n";
  return page;
}

std::string RateProvider2Page(std::string_view from, std::string_view to, std::string_view amount,
                              std::optional<std::string_view> shownResult) {
  const Conversion c = Convert(from, to, amount, shownResult);
  std::string page;
  // The page declares gb2312. The whole assembled text, including the currency names and any
  // override text, goes through PageTextToGb2312 at the end.
  page += "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\n";
  page += "<title>" + c.fromName + "兑" + c.toName + "汇率查询_汇率换算</title>\n</head>\n<body>\n";
  page += "<div class=\"header\"><a href=\"/\">首页</a></div>\n<div class=\"module\">\n";
  page += "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"1\">\n";
  page += "<tr><th><p>数量<p></th><th><p>" + c.toName + " " + std::string(to) + "</p></th><th><p>更新时间</p></th></tr>\n";
  if (c.quoted) {
    // The real page writes "<p>1<p>" in the first cell, and the program's pattern expects exactly that.
    page += "<tr><td><p>" + c.amount + "<p></td><td><p>" + c.result + "</p></td><td><p>" + std::string(kQuoteTime) +
            "</p></td></tr>\n";
  } else {
    page += "<tr><td colspan=\"3\"><p>查询结果: 无</p></td></tr>\n";
  }
  page += "</table>\n</div>\n</body>\n</html>\n";
  return PageTextToGb2312(page);
}

}  // namespace qlm::sim
