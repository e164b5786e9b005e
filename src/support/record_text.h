#pragma once
// Fields of the records the program writes for other programs: CSV (RFC 4180)
// and JSON strings (and reading such a string back), and text for a
// terminal. Text is UTF-8 and passes through unchanged apart from the
// quoting each format needs and what could drive or disguise the terminal
// it is shown on: the outputs for people (TSV, CSV, terminal text,
// AppendOutputJsonString) share one cleaning, which also turns every
// bidirectional embedding, override and isolate (U+202A..U+202E,
// U+2066..U+2069) into U+FFFD, so that no text from a server can show
// itself, or the rest of its line, backwards. Letters of every script,
// U+200E/U+200F marks, emoji and symbols stay as they are.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qlm {

// The byte-order mark that lets spreadsheet programs read a CSV file as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// `text` as one CSV field. Tabs and line breaks ("\n", "\r\n") stay; every
// other control character (C0, DEL, C1, a CR not before a LF), every byte
// that is no well-formed UTF-8 and every bidirectional control becomes
// U+FFFD, as in AppendTsvField. The field is then in double quotes, with
// quotes doubled, when it holds a comma, a quote, a line break or
// leading/trailing spaces; else as is. A field that a spreadsheet would take
// for a formula (it begins with "=", "+", "-", "@", a tab or a carriage
// return) gets an apostrophe in front, which spreadsheets show as text and
// do not evaluate, unless it is a plain number ("-12.5", "+3", "1e5"), which
// stays a number.
void AppendCsvField(std::string& out, std::string_view text);
// Whether `field` is a plain decimal number: an optional sign, digits with
// at most one point, an optional exponent; nothing else, no blanks.
bool IsPlainNumber(std::string_view field);
// The fields joined by "," and ended by "\r\n".
void AppendCsvRecord(std::string& out, std::span<const std::string> fields);

// `field` as one field of a tab-separated line for a terminal or a script:
// tabs and line breaks become blanks, so the field can neither split nor end
// its line; every other control character (C0, DEL, C1), every byte that
// is no well-formed UTF-8 and every bidirectional control becomes U+FFFD,
// so that text from a server cannot drive the terminal it is shown on (ESC
// sequences, a C1 CSI) or turn its line around.
void AppendTsvField(std::string& out, std::string_view field);
// `text` of several lines for a terminal: line breaks ("\n", "\r\n") end
// lines with "\n" and tabs stay; every other control, ill-formed byte and
// bidirectional control becomes U+FFFD as in AppendTsvField.
void AppendTerminalText(std::string& out, std::string_view text);

// `text` as a JSON string with its quotes; control characters (C0, DEL and
// the C1 controls U+0080 to U+009F), the quote and the backslash escaped,
// everything else (UTF-8 included) as is. The escapes read back as the same
// characters, and a terminal shown the text sees no control. What the
// program keeps for itself (the history) is written so: it reads back byte
// for byte.
void AppendJsonString(std::string& out, std::string_view text);
// AppendJsonString for output people read (qlm's JSON, the export): every
// bidirectional control becomes U+FFFD first, as in the other outputs; the
// rest reads back as it was.
void AppendOutputJsonString(std::string& out, std::string_view text);
// Reads back a JSON string (what AppendJsonString writes, and any other
// well-formed one): the string whose opening quote is text[at], decoded into
// `out`; `at` ends past its closing quote. False for a malformed string.
// A \u escape of half a surrogate pair stands for U+FFFD.
bool ReadJsonString(std::string_view text, std::size_t& at, std::string& out);

}  // namespace qlm
