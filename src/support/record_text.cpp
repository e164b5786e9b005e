#include "support/record_text.h"

#include "support/ascii_text.h"
#include "support/utf8.h"

namespace qlm {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// What becomes of an ASCII control character on its way to a terminal.
enum class ControlUse { Replace, Keep, Blank, Drop };
// What becomes of a C1 control and of a byte that is no well-formed UTF-8.
enum class ForeignUse { Replace, Keep };

// The bidirectional embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069): a name holding U+202E shows the text after it backwards,
// so a line can read as something it is not. The marks U+200E, U+200F and
// U+061C only set the direction of what is next to them and stay.
bool IsBidiControl(char32_t code_point) {
  return (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

// The one cleaning of every text the program writes for people and their
// terminals: each ASCII control (C0 and DEL) as `use` says for its
// position; every C1 control and every byte that is no well-formed UTF-8 as
// `foreign` says; every bidirectional control becomes U+FFFD, as does a
// control that `use` replaces. Every other character stays as it is.
template <typename Use>
void AppendWithoutControls(std::string& out, std::string_view text, Use use, ForeignUse foreign = ForeignUse::Replace) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte >= 0x20 && byte != 0x7F) {
        out += static_cast<char>(byte);
      } else {
        switch (use(i)) {
          case ControlUse::Replace: out += kReplacement; break;
          case ControlUse::Keep: out += static_cast<char>(byte); break;
          case ControlUse::Blank: out += ' '; break;
          case ControlUse::Drop: break;
        }
      }
      ++i;
      continue;
    }
    const Utf8Step step = NextUtf8(text, i);
    // A C1 control (U+0080..U+009F) is a control to a terminal too: U+009B
    // is CSI, the start of an escape sequence.
    const bool unfit = !step.valid || (step.code_point >= 0x80 && step.code_point <= 0x9F);
    if ((unfit && foreign == ForeignUse::Replace) || (step.valid && IsBidiControl(step.code_point))) {
      out += kReplacement;
    } else {
      out.append(text, i, step.length);
    }
    i += step.length;
  }
}

}  // namespace

bool IsPlainNumber(std::string_view field) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
    return i - from;
  };
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < field.size() && field[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == field.size();
}

void AppendCsvField(std::string& out, std::string_view text) {
  // A record may span lines (a quoted line break is part of its field), and
  // a tab is a letter to CSV; any other control would reach the terminal
  // the CSV is shown on: ESC and C1 start escape sequences, a lone CR or a
  // BS writes over what came before.
  std::string clean;
  clean.reserve(text.size());
  AppendWithoutControls(clean, text, [text](std::size_t i) {
    const char c = text[i];
    const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    return c == '\t' || lineBreak ? ControlUse::Keep : ControlUse::Replace;
  });
  const std::string_view field = clean;
  // The characters that make a spreadsheet read a cell as a formula (OWASP's
  // list for CSV injection): "=cmd|' /C calc'!A0" would run a program.
  const bool formula = !field.empty() &&
                       std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos &&
                       !IsPlainNumber(field);
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) {
    if (formula) out += '\'';
    out += field;
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendCsvRecord(std::string& out, std::span<const std::string> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    AppendCsvField(out, fields[i]);
  }
  out += "\r\n";
}

void AppendTsvField(std::string& out, std::string_view field) {
  AppendWithoutControls(out, field, [field](std::size_t i) {
    const char c = field[i];
    return c == '\t' || c == '\r' || c == '\n' ? ControlUse::Blank : ControlUse::Replace;
  });
}

void AppendTerminalText(std::string& out, std::string_view text) {
  AppendWithoutControls(out, text, [text](std::size_t i) {
    const char c = text[i];
    if (c == '\t' || c == '\n') return ControlUse::Keep;
    // A CR ending a line goes with it; anywhere else it could make a line
    // hide the text before it.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return ControlUse::Drop;
    return ControlUse::Replace;
  });
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // the start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F (C1 controls) are 0xC2 0x80..0x9F in UTF-8.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7F && !c1) continue;
    // Bytes that need no escape go over in one piece.
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        // A C1 control is 0xC2 and a second byte that equals its code point.
        const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : byte;
        plain = i + 1;
        out += "\\u00";
        out += kHex[code >> 4];
        out += kHex[code & 0x0F];
      }
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void AppendOutputJsonString(std::string& out, std::string_view text) {
  // The escapes keep every control but the bidirectional ones, which a JSON
  // reader would hand on raw.
  std::string clean;
  clean.reserve(text.size());
  AppendWithoutControls(clean, text, [](std::size_t) { return ControlUse::Keep; }, ForeignUse::Keep);
  AppendJsonString(out, clean);
}

bool ReadJsonString(std::string_view text, std::size_t& at, std::string& out) {
  out.clear();
  auto hex4 = [&](std::size_t from, char32_t& unit) {
    if (from + 4 > text.size()) return false;
    unit = 0;
    for (std::size_t k = from; k < from + 4; ++k) {
      const int digit = HexDigitValue(text[k]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return true;
  };
  for (std::size_t i = at + 1; i < text.size();) {
    const std::size_t plain = text.find_first_of("\\\"", i);
    if (plain == std::string_view::npos) return false;
    out.append(text, i, plain - i);
    i = plain;
    if (text[i] == '"') {
      at = i + 1;
      return true;
    }
    if (i + 1 >= text.size()) return false;
    const char escaped = text[i + 1];
    i += 2;
    switch (escaped) {
      case '"': case '\\': case '/': out += escaped; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t unit = 0;
        if (!hex4(i, unit)) return false;
        i += 4;
        char32_t low = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u' &&
            hex4(i + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
          unit = 0xFFFD;  // half a pair stands for no character
        }
        AppendUtf8(out, unit);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

}  // namespace qlm
