// libFuzzer target: any bytes must load without crashing, feeding them in two
// pieces must give the same nodes, the indexed path lookups must answer
// what a plain scan of the node list answers, and many look-ups from one
// node at once what each answers alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json_reference_scan.h"
#include "support/json_document.h"

namespace {

using qlm::test::ReferenceScanIndex;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameNodes(const std::vector<qlm::JsonNode>& a, const std::vector<qlm::JsonNode>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].value != b[i].value || a[i].depth != b[i].depth || a[i].type != b[i].type) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qlm::JsonDocument doc;
  doc.LoadBytes(bytes);
  std::vector<qlm::JsonNode> nodes;
  doc.CopyNodes(nodes);

  // The same bytes in two pieces, split where the first byte says.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  qlm::JsonDocument fed;
  fed.FeedBytes(bytes.substr(0, cut));
  fed.FeedBytes(bytes.substr(cut));
  std::vector<qlm::JsonNode> fedNodes;
  fed.CopyNodes(fedNodes);
  Check(SameNodes(nodes, fedNodes));

  // Paths: fixed ones, the input's first line, and the chains of the first nodes.
  std::vector<std::string> paths = {"", ".", "[0]", "offers", "offers[0].countries.isPurchasable", "games.game[3].path",
                                    "a.b", "a[0][1]", "[", "a..b"};
  paths.emplace_back(bytes.substr(0, bytes.find('\n')));
  std::vector<std::string> chain;
  for (std::size_t i = 1; i < nodes.size() && i < 64; ++i) {
    const std::int32_t level = nodes[i].depth - 1;
    if (level < 1) continue;
    chain.resize(static_cast<std::size_t>(level));
    chain.back() = nodes[i].name;
    std::string path;
    for (const std::string& name : chain) path += (path.empty() || name.starts_with("[") ? "" : ".") + name;
    paths.push_back(path);
  }
  const bool scan = nodes.size() <= 4096;  // keep each run quick
  for (const std::string& path : paths) {
    qlm::JsonNodeType type{};
    std::int32_t index = -1;
    const std::string value = doc.GetText(path, &type, &index);
    doc.GetText(path, nullptr, nullptr, true);
    doc.MemberCount(path);
    std::int32_t exactIndex = -1;
    Check(doc.FindExact(path, nullptr, &exactIndex) == value && exactIndex == index);
    if (scan) {
      Check(index == ReferenceScanIndex(nodes, path));
      if (index > 0) Check(value == nodes[static_cast<std::size_t>(index - 1)].value);
    }
  }

  // Many look-ups from one node at once answer what each alone answers,
  // duplicate keys and all: from the root and from the first containers,
  // in groups small enough to share one walk, and all at once.
  std::vector<std::string_view> relative = {"offerId",       "countries.isPurchasable", "i18n.displayName",
                                            "platforms[0].releaseDate", "a", "a.b", "b", "a[0]", "", "[0]", "x.y.z"};
  for (std::size_t i = 1; i < nodes.size() && i < 64; ++i) {
    if (nodes[i].depth >= 2) relative.push_back(nodes[i].name);
  }
  relative.insert(relative.end(), paths.begin(), paths.end());
  std::vector<qlm::JsonDocument::Found> found(relative.size());
  const std::int32_t anchors = std::min<std::int32_t>(doc.NodeCount(), 16);
  for (std::int32_t node = 1; node <= anchors; ++node) {
    const qlm::JsonAnchor anchor = doc.AnchorAt(node);
    for (const std::size_t group : {std::size_t{12}, relative.size()}) {
      for (std::size_t first = 0; first < relative.size(); first += group) {
        const std::size_t count = std::min(group, relative.size() - first);
        doc.FindViewsFrom(anchor, relative.data() + first, count, found.data() + first);
      }
      for (std::size_t k = 0; k < relative.size(); ++k) {
        qlm::JsonNodeType type{};
        std::int32_t index = -1;
        const std::string_view value = doc.FindViewFrom(anchor, relative[k], &type, &index);
        Check(found[k].index == index && found[k].type == type && found[k].value == value);
      }
    }
  }

  const qlm::JsonDocument copy = doc;
  Check(copy.NodeCount() == doc.NodeCount());
  qlm::UnescapeText(bytes);
  return 0;
}
