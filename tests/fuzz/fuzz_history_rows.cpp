// libFuzzer target: the texts of the history's rows, as the price query
// keeps them and as the program, qlm history and other tools read them back.
// Input: rows separated by 0x1E, each of six fields separated by 0x1F
// (offer id, country code, currency, price text, rate text, CNY text); at
// most 16 rows. They are kept as one run in a history of their own (an
// in-memory database).
// Checks: every text comes back byte for byte, whatever it holds (zero
// bytes, ill-formed UTF-8, control characters); the newest observation of
// each offer and country is the last one kept; a changed cell's mark has a
// colour exactly when it has an arrow, green with the arrow down, and its
// tooltip names the previous price; each text written as qlm writes it is
// safe where it goes: a TSV field holds no control character, no
// bidirectional control and no ill-formed UTF-8 (and is the text itself
// when that held none), a CSV field reads back as a text that holds none of
// them either but tabs and line breaks (and as the text itself, after an
// apostrophe exactly when a spreadsheet would have run it, when that held
// none), a JSON string reads back as the text and holds no control
// character raw, and the JSON string of an output reads back as the text
// with its bidirectional controls as U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "history/history_database.h"
#include "history/price_history.h"
#include "support/record_text.h"
#include "support/utf8.h"

using qlm::fuzz::Check;

namespace {

constexpr std::size_t kMaxRows = 16;

bool IsBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Whether `text` holds a control character, a bidirectional control or an
// ill-formed byte; `breaks`: tabs and line breaks ("\n", "\r\n") do not count.
bool HasControl(std::string_view text, bool breaks = false) {
  for (std::size_t i = 0; i < text.size();) {
    const qlm::Utf8Step step = qlm::NextUtf8(text, i);
    const bool lineBreak = step.code_point == '\t' || step.code_point == '\n' ||
                           (step.code_point == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if (!step.valid || (step.code_point < 0x20 && !(breaks && lineBreak)) ||
        (step.code_point >= 0x7F && step.code_point <= 0x9F) || IsBidiControl(step.code_point)) {
      return true;
    }
    i += step.length;
  }
  return false;
}

// `text` with each bidirectional control as U+FFFD.
std::string WithoutBidiControls(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const qlm::Utf8Step step = qlm::NextUtf8(text, i);
    if (step.valid && IsBidiControl(step.code_point)) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, i, step.length);
    }
    i += step.length;
  }
  return out;
}

// One CSV field as RFC 4180 reads it: quoted (quotes doubled) or plain.
bool ReadCsvField(std::string_view field, std::string& out) {
  out.clear();
  if (field.empty() || field.front() != '"') {
    if (field.find_first_of(",\"\r\n") != std::string_view::npos) return false;
    out = field;
    return true;
  }
  if (field.size() < 2 || field.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    if (field[i] == '"') {
      if (i + 2 >= field.size() || field[i + 1] != '"') return false;
      ++i;
    }
    out += field[i];
  }
  return true;
}

void CheckWritten(const std::string& text) {
  std::string tsv;
  qlm::AppendTsvField(tsv, text);
  Check(!HasControl(tsv) && qlm::IsValidUtf8(tsv));
  if (!HasControl(text)) Check(tsv == text);

  std::string csv;
  qlm::AppendCsvField(csv, text);
  std::string read;
  Check(ReadCsvField(csv, read));
  Check(!HasControl(read, true) && qlm::IsValidUtf8(read));
  if (!HasControl(text, true)) {
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
                         !qlm::IsPlainNumber(text);
    Check(read == (formula ? "'" + text : text));
  }

  std::string json;
  qlm::AppendJsonString(json, text);
  std::size_t at = 0;
  std::string back;
  Check(qlm::ReadJsonString(json, at, back) && at == json.size() && back == text);
  std::string shown;
  qlm::AppendOutputJsonString(shown, text);
  at = 0;
  Check(qlm::ReadJsonString(shown, at, back) && at == shown.size() && back == WithoutBidiControls(text));
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    Check(byte >= 0x20 && byte != 0x7F);
    Check(!(byte == 0xC2 && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(json[i + 1]) >= 0x80));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<qlm::PriceObservation> rows;
  for (const std::string_view row : qlm::fuzz::SplitAt(bytes, '\x1e')) {
    if (rows.size() == kMaxRows) break;
    std::vector<std::string_view> fields = qlm::fuzz::SplitAt(row, '\x1f');
    fields.resize(6);
    rows.push_back({1796126400, std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                    std::string(fields[3]), std::string(fields[4]), std::string(fields[5])});
  }

  qlm::HistoryDatabase db(":memory:");
  Check(db.IsOpen());
  Check(db.RecordPrices(rows));

  for (const qlm::PriceObservation& row : rows) {
    // Every observation of the offer in that country, in the order kept.
    const auto kept = db.Observations(row.offerId, row.countryCode);
    Check(kept.has_value());
    std::vector<const qlm::PriceObservation*> same;
    for (const qlm::PriceObservation& other : rows) {
      if (other.offerId == row.offerId && other.countryCode == row.countryCode) same.push_back(&other);
    }
    Check(kept->size() == same.size());
    for (std::size_t i = 0; i < same.size(); ++i) Check((*kept)[i] == *same[i]);
    const auto latest = db.LatestObservation(row.offerId, row.countryCode);
    Check(latest.has_value() && *latest == *same.back());

    for (const std::string* text : {&row.offerId, &row.countryCode, &row.currency, &row.priceText, &row.rateText,
                                    &row.cnyText}) {
      CheckWritten(*text);
    }
  }

  // Each row as the previous price of the next one.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const qlm::CellHint hint = qlm::PriceChangeHint(0, 5, rows[i - 1], rows[i]);
    Check(hint.colour.has_value() == (hint.trend != qlm::CellTrend::None));
    if (hint.trend == qlm::CellTrend::Down) Check(*hint.colour == qlm::kCheaperColour);
    if (hint.trend == qlm::CellTrend::Up) Check(*hint.colour == qlm::kDearerColour);
    Check(hint.toolTip.starts_with(std::string(qlm::kPreviousPricePrefix) + rows[i - 1].priceText + " ("));
  }
  return 0;
}
