#pragma once
// What the fuzz targets share: a check that aborts (so libFuzzer and the
// replay driver both report the input), and splitting an input into parts.
#include <cstdlib>
#include <string_view>
#include <vector>

namespace qlm::fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// `bytes` split at every `separator` (n separators give n + 1 parts).
inline std::vector<std::string_view> SplitAt(std::string_view bytes, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = bytes.find(separator);
    parts.push_back(bytes.substr(0, at));
    if (at == std::string_view::npos) return parts;
    bytes.remove_prefix(at + 1);
  }
}

}  // namespace qlm::fuzz
