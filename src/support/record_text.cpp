#include "support/record_text.h"

#include "support/ascii_text.h"
#include "support/utf8.h"

namespace qlm {

void AppendCsvField(std::string& out, std::string_view field) {
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) {
    out += field;
    return;
  }
  out += '"';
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
  for (char c : field) out += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // the start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    // Bytes that need no escape go over in one piece.
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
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
