#pragma once
// Fields of the records the program writes for other programs: CSV (RFC 4180)
// and JSON strings (and reading such a string back). Text is UTF-8 and passes
// through unchanged apart from the quoting each format needs.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qlm {

// The byte-order mark that lets spreadsheet programs read a CSV file as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// `field` as one CSV field: in double quotes, with quotes doubled, when it
// holds a comma, a quote, a line break or leading/trailing spaces; else as is.
void AppendCsvField(std::string& out, std::string_view field);
// The fields joined by "," and ended by "\r\n".
void AppendCsvRecord(std::string& out, std::span<const std::string> fields);

// `field` as one field of a tab-separated line: tabs and line breaks become
// blanks, so the field can neither split nor end its line.
void AppendTsvField(std::string& out, std::string_view field);

// `text` as a JSON string with its quotes; control characters, the quote and
// the backslash escaped, everything else (UTF-8 included) as is.
void AppendJsonString(std::string& out, std::string_view text);
// Reads back a JSON string (what AppendJsonString writes, and any other
// well-formed one): the string whose opening quote is text[at], decoded into
// `out`; `at` ends past its closing quote. False for a malformed string.
// A \u escape of half a surrogate pair stands for U+FFFD.
bool ReadJsonString(std::string_view text, std::size_t& at, std::string& out);

}  // namespace qlm
