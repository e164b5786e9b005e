#pragma once
// Profile (INI) files: "[Section]" lines and "key=value" lines.
//
// Reading: section and key names compare without regard to ASCII case; the
// first section of a name and the first key of a name in it win; names and
// values are trimmed of spaces and tabs, and one pair of matching quotes (" or
// ') around a value is removed. Lines whose first non-blank character is ";"
// are comments. A UTF-8 byte-order mark at the start is skipped. A line in a
// section without "=" is a key with an empty value.
//
// Writing changes only the line it must: an existing key's line is replaced,
// a new key goes right after the last key of its section, a new section is
// appended at the end of the file as "[Section]" and then "key=value". Every
// other byte (comments, blank lines, order, line ends, the byte-order mark)
// stays. New lines end like the file's first line ("\r\n" for a new file or a
// file without line ends, the usual line end of these files). Files are
// replaced atomically (see atomic_file.h).
//
// Text is UTF-8 and is not converted.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qlm {

// One profile file held in memory: load once, read and change many keys,
// save once. A plain value; not locked.
class IniFile {
 public:
  IniFile() = default;  // an empty file
  static IniFile FromText(std::string_view text);

  // Replaces the contents with `file`'s. A missing file reads as an empty one
  // (true); false, and the contents unchanged, when the file exists but cannot
  // be read.
  bool Load(const std::filesystem::path& file);
  // Writes the contents over `file` atomically; false when that fails.
  bool Save(const std::filesystem::path& file) const;

  // The value of the key, or nothing when the section or the key is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // The value of the key, or `default_value` when it is missing.
  std::string Read(std::string_view section, std::string_view key, std::string_view default_value) const;

  // Sets the key to `value` (see the writing rules above). False, and nothing
  // changed, for what the file could not hold or would read back as something
  // else: a line break or a zero byte anywhere, "]" in the section name, a key
  // that is blank, holds "=" or begins with "[" or ";".
  bool Write(std::string_view section, std::string_view key, std::string_view value);

  // The file's bytes.
  std::string Text() const;

 private:
  struct Line {
    std::string content;  // without its line end
    std::string end;      // "\n", "\r\n" or "" (last line without one)
  };

  // [first, last) line indices of the first section named `section`;
  // first is the header line. Nothing when there is no such section.
  std::optional<std::pair<size_t, size_t>> SectionRange(std::string_view section) const;
  const std::string& NewLineEnd() const;

  std::string bom_;
  std::vector<Line> lines_;
  std::string line_end_;  // the file's own; empty until one is seen
};

// Profile reads and writes over a file path: each reads the file
// afresh; the write rewrites it (atomically) only when something changed.
// A file that cannot be read gives `default_value` / false.
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::string_view default_value);
bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace qlm
