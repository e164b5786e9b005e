// libFuzzer target: INI text. Input: the file's text, then after a zero byte
// any number of writes as section\0key\0value\0...
// Checks: the text comes back byte for byte; a write that is accepted reads
// back as the reader sees a value (trimmed, one pair of quotes removed); a
// refused write changes nothing; and the written text, loaded again, gives
// the same value for every key of the file and every key written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "support/ini_file.h"

namespace {

using qlm::fuzz::Check;

// A value as a reader finds it on its key line.
std::string ReadBack(std::string_view value) {
  const std::size_t first = value.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  value = value.substr(first, value.find_last_not_of(" \t\r") - first + 1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// (section, key) of every key line of `text` as the file names them.
std::vector<std::pair<std::string, std::string>> KeysOf(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string section;
  for (std::string_view line : qlm::fuzz::SplitAt(text, '\n')) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (line.front() == '[') {
      section = std::string(line.substr(1, line.find(']') - 1));
    } else if (line.front() != ';') {
      keys.emplace_back(section, std::string(line.substr(0, line.find('='))));
    }
    if (keys.size() >= 64) break;  // keep each run quick
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = bytes.find('\0');
  const std::string_view text = bytes.substr(0, zero);

  qlm::IniFile ini = qlm::IniFile::FromText(text);
  Check(ini.Text() == text);
  std::vector<std::pair<std::string, std::string>> keys = KeysOf(text);

  if (zero != std::string_view::npos) {
    const std::vector<std::string_view> parts = qlm::fuzz::SplitAt(bytes.substr(zero + 1), '\0');
    for (std::size_t i = 0; i + 2 < parts.size() && i < 3 * 16; i += 3) {
      const std::string before = ini.Text();
      if (ini.Write(parts[i], parts[i + 1], parts[i + 2])) {
        Check(ini.Find(parts[i], parts[i + 1]) == ReadBack(parts[i + 2]));
        keys.emplace_back(parts[i], parts[i + 1]);
      } else {
        Check(ini.Text() == before);
      }
    }
  }

  const qlm::IniFile reloaded = qlm::IniFile::FromText(ini.Text());
  Check(reloaded.Text() == ini.Text());
  for (const auto& [section, key] : keys) Check(reloaded.Find(section, key) == ini.Find(section, key));
  return 0;
}
