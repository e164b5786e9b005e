/*
 * Reads one offer's fields from the parsed document with few look-ups. DecodedText passes a found
 * string through unless it holds an escape. JoinLocales walks the locale elements by node
 * position, using the count that ContainerSize reads from the array's summary.
 */
#include "catalogue/offer_fields.h"

#include <charconv>

namespace qlm {

void DecodedText(const JsonDocument& document, const JsonDocument::Found& found, OfferPaths& paths,
                 std::string_view absoluteSuffix, std::string& out) {
  JsonNodeType type = found.type;
  std::string_view raw = found.value;
  std::string copy;
  if (type != JsonNodeType::String) {
    // A found value that is not a string is looked up again by the offer's absolute path. Only
    // when it is still not a string does GetText's own decoding fill out.
    copy = document.GetText(paths.Field(absoluteSuffix), &type);
    if (type != JsonNodeType::String) {
      out = document.GetText(paths.Field(absoluteSuffix), nullptr, nullptr, /*decode=*/true);
      return;
    }
    raw = copy;
  }
  // Every character the catalogue writes is kept, escaped or not.
  if (raw.find('\\') == std::string_view::npos) {
    out.assign(raw);
  } else {
    out = UnescapeText(raw, UnescapeMode::AllCharacters);
  }
}

std::int32_t ContainerSize(std::string_view summary, JsonNodeType type) {
  if ((type != JsonNodeType::Array && type != JsonNodeType::Object) || summary.size() < 4) return 0;
  std::int32_t count = 0;
  // For "[ 12 ]", the digits between the two-character ends give 12. Text that is not a number
  // leaves count at 0.
  std::from_chars(summary.data() + 2, summary.data() + summary.size() - 2, count);
  return count;
}

void JoinLocales(const JsonDocument& document, const JsonDocument::Found& locales, std::string& joined) {
  const std::int32_t arrayNode = locales.index;
  const std::string_view summary = locales.value;
  const JsonNodeType type = locales.type;
  const std::int32_t count = ContainerSize(summary, type);
  if (count <= 0) return;
  const std::int32_t elementDepth = document.NodeAt(arrayNode).depth + 1;
  char name[16];
  for (std::int32_t j = 0; j < count; ++j) {
    if (j > 0) joined.push_back(',');
    const JsonNode node = document.NodeAt(arrayNode + 1 + j);
    name[0] = '[';
    // to_chars stops one byte short of the buffer's end to leave room for ']', so j = 7 gives
    // "[7]".
    char* end = std::to_chars(name + 1, name + sizeof name - 1, j).ptr;
    *end++ = ']';
    const std::string_view element(name, static_cast<std::size_t>(end - name));
    // The direct read applies only when the node at that position is a child of the array named by
    // the index. Otherwise the element is found by path from the array node.
    if (node.depth == elementDepth && node.name == element) {
      joined += node.value;
    } else {
      joined += document.FindViewFrom(arrayNode, element);
    }
  }
}

}  // namespace qlm
