#pragma once
// The path lookup of JsonDocument written as the plain scan over the node
// list: slow, obviously right, and the reference that the unit tests and the
// fuzz target hold the indexed lookup to.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_document.h"

namespace qlm::test {

// Every "[" starts a component, "." separates, a final "." adds nothing and
// an empty first component is dropped.
inline std::vector<std::string> JsonPathComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string piece;
  for (char c : path) {
    if (c == '[' || c == '.') {
      parts.push_back(piece);
      piece.clear();
    }
    if (c != '.') piece.push_back(c);
  }
  if (!piece.empty()) parts.push_back(piece);
  if (!parts.empty() && parts[0].empty()) parts.erase(parts.begin());
  return parts;
}

// 1-based index of the first node in document order whose names match the
// path level by level, following the depth values; 0 when none does. The
// empty path names the root.
inline std::int32_t ReferenceScanIndex(const std::vector<JsonNode>& nodes, std::string_view path) {
  if (path.empty()) return nodes.empty() ? 0 : 1;
  const std::vector<std::string> parts = JsonPathComponents(path);
  const auto c = static_cast<std::int32_t>(parts.size());
  if (c == 0) return 0;
  std::int32_t level = 1;
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    const std::int32_t l = nodes[i].depth - 1;
    if (l < 1 || l > level) continue;
    if (l < level) level = l;
    if (nodes[i].name != parts[static_cast<std::size_t>(level - 1)]) continue;
    if (level < c) {
      ++level;
      continue;
    }
    return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

}  // namespace qlm::test
