/*
 * Keeps a profile (INI) file as its lines, each split into content and line end, so that reads and
 * edits parse lines on demand and `Text()` writes back every untouched byte as it came. `FromText`
 * splits the bytes and notes the BOM and the first line end. `SectionRange` locates a section by
 * rescanning from the top on each call, and `Find`/`Write` look for the key only inside that
 * range. The two free functions do a load, then a read or a write, on each call.
 */
#include "support/ini_file.h"

#include <system_error>

#include "support/ascii_text.h"
#include "support/atomic_file.h"
#include "support/file_system.h"

namespace qlm {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Only spaces, tabs and carriage returns are trimmed, so a stray "\r" left inside content is not
// part of a name or value.
std::string_view Trim(std::string_view text) { return TrimAscii(text, " \t\r"); }

enum class Kind { kBlank, kComment, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kBlank;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key lines: trimmed, quotes removed
};

Parsed Parse(std::string_view content) {
  Parsed parsed;
  const std::string_view line = Trim(content);
  if (line.empty()) return parsed;
  if (line.front() == ';') {
    parsed.kind = Kind::kComment;
  } else if (line.front() == '[') {
    parsed.kind = Kind::kSection;
    const auto close = line.find(']');
    // A missing "]" takes the rest of the line as the name. With "[ Main ]x", close is 7,
    // substr(1, 6) gives " Main " and the name is "Main"; the trailing "x" is ignored.
    parsed.name = Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    parsed.kind = Kind::kKey;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      parsed.name = line;
    } else {
      parsed.name = Trim(line.substr(0, equals));
      std::string_view value = Trim(line.substr(equals + 1));
      // Only a matching pair is stripped: "\"a b\"" gives "a b", while "\"x'" stays as written.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      parsed.value = value;
    }
  }
  return parsed;
}

// The explicit length 3 keeps the zero byte in the set; a plain C literal would end at it.
bool HasLineBreakOrZero(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Reads the whole file. Nothing when it exists but cannot be read; an empty
// text when it does not exist.
std::optional<std::string> ReadIniBytes(const std::filesystem::path& file) {
  std::error_code error;
  std::optional<std::string> bytes = ReadWholeFile(file, &error);
  if (!bytes && (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)) {
    return std::string();
  }
  return bytes;
}

}  // namespace

IniFile IniFile::FromText(std::string_view text) {
  IniFile ini;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    ini.bom_.assign(kUtf8Bom);
    text.remove_prefix(kUtf8Bom.size());
  }
  while (!text.empty()) {
    const auto newline = text.find('\n');
    Line line;
    if (newline == std::string_view::npos) {
      line.content.assign(text);
      text = {};
    } else {
      // Only a "\r" directly before "\n" counts as part of the line end. A final piece without
      // "\n" gets an empty end, so `Text()` adds nothing after it.
      const bool crlf = newline > 0 && text[newline - 1] == '\r';
      line.content.assign(text.substr(0, crlf ? newline - 1 : newline));
      line.end = crlf ? "\r\n" : "\n";
      text.remove_prefix(newline + 1);
      // The file's line end is taken from the first line that has one; later lines keep their own.
      if (ini.line_end_.empty()) ini.line_end_ = line.end;
    }
    ini.lines_.push_back(std::move(line));
  }
  return ini;
}

bool IniFile::Load(const std::filesystem::path& file) {
  auto bytes = ReadIniBytes(file);
  if (!bytes) return false;
  *this = FromText(*bytes);
  return true;
}

bool IniFile::Save(const std::filesystem::path& file) const { return WriteFileAtomically(file, Text()); }

std::string IniFile::Text() const {
  std::string text = bom_;
  for (const auto& line : lines_) {
    text += line.content;
    text += line.end;
  }
  return text;
}

const std::string& IniFile::NewLineEnd() const {
  static const std::string kCrLf = "\r\n";
  // A function-local static, so the returned reference stays valid after the call.
  return line_end_.empty() ? kCrLf : line_end_;
}

std::optional<std::pair<size_t, size_t>> IniFile::SectionRange(std::string_view section) const {
  const std::string_view wanted = Trim(section);
  // Each call reparses lines from the top, so every `Find` or `Write` is linear in the file's
  // length.
  for (size_t first = 0; first < lines_.size(); ++first) {
    const Parsed header = Parse(lines_[first].content);
    if (header.kind != Kind::kSection || !EqualsIgnoringAsciiCase(header.name, wanted)) continue;
    size_t last = first + 1;
    while (last < lines_.size() && Parse(lines_[last].content).kind != Kind::kSection) ++last;
    return std::make_pair(first, last);
  }
  return std::nullopt;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const auto range = SectionRange(section);
  if (!range) return std::nullopt;
  const std::string_view wanted = Trim(key);
  for (size_t k = range->first + 1; k < range->second; ++k) {
    const Parsed parsed = Parse(lines_[k].content);
    if (parsed.kind == Kind::kKey && EqualsIgnoringAsciiCase(parsed.name, wanted)) return std::string(parsed.value);
  }
  return std::nullopt;
}

std::string IniFile::Read(std::string_view section, std::string_view key, std::string_view default_value) const {
  auto value = Find(section, key);
  return value ? std::move(*value) : std::string(default_value);
}

bool IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreakOrZero(section) || HasLineBreakOrZero(key) || HasLineBreakOrZero(value)) return false;
  if (section.find(']') != std::string_view::npos) return false;
  const std::string_view key_name = Trim(key);
  if (key_name.empty() || key_name.front() == '[' || key_name.front() == ';' ||
      key_name.find('=') != std::string_view::npos) {
    return false;
  }
  // The key and value are written untrimmed, as passed; only the checks above use the trimmed
  // name.
  const std::string new_content = std::string(key) + "=" + std::string(value);

  const auto range = SectionRange(section);
  if (!range) {
    // A last line without an end gets one first, or the new header would join onto it.
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = NewLineEnd();
    lines_.push_back({"[" + std::string(section) + "]", NewLineEnd()});
    lines_.push_back({new_content, NewLineEnd()});
    return true;
  }
  // Starting at the header puts a key for an empty section directly below it. Comments and blank
  // lines after the last key stay below the new line.
  size_t insert_after = range->first;
  for (size_t k = range->first + 1; k < range->second; ++k) {
    const Parsed parsed = Parse(lines_[k].content);
    if (parsed.kind != Kind::kKey) continue;
    if (EqualsIgnoringAsciiCase(parsed.name, key_name)) {
      lines_[k].content = new_content;
      return true;
    }
    insert_after = k;
  }
  // The line the new key follows may be the file's last line, which has no end.
  if (lines_[insert_after].end.empty()) lines_[insert_after].end = NewLineEnd();
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_after + 1), Line{new_content, NewLineEnd()});
  return true;
}

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::string_view default_value) {
  IniFile ini;
  if (!ini.Load(file)) return std::string(default_value);
  return ini.Read(section, key, default_value);
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  IniFile ini;
  if (!ini.Load(file)) return false;
  // Comparing the whole text before and after skips the rewrite when the key already held this
  // value.
  const std::string before = ini.Text();
  if (!ini.Write(section, key, value)) return false;
  const std::string after = ini.Text();
  if (after == before) return true;
  return WriteFileAtomically(file, after);
}

}  // namespace qlm
