#include "support/json_document.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/cp936.h"
#include "support/number_text.h"

namespace qlm {

// A node keeps its texts as slices of text_. An array element's name is not
// stored: it is always "[" + number + "]", so the number is kept instead.
struct JsonDocument::NodeRecord {
  std::uint64_t nameOffset = 0;  // element number when elementName
  std::uint64_t valueOffset = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t valueLength = 0;
  std::int32_t depth = 0;
  std::uint32_t container = 0;  // 1 + index into containers_, 0 for a scalar
  JsonNodeType type = JsonNodeType::Raw;
  bool elementName = false;
};

// Where to find a container's children. While the container is open they are
// a segment of pending_ (a stack: a nested container's children lie above its
// parent's); when it closes they move to children_ in one block.
struct JsonDocument::ContainerRecord {
  std::uint32_t childBegin = 0;
  std::uint32_t childCount = 0;  // once closed
  std::uint32_t level = 0;       // position in openContainers_ while open
  std::uint32_t tableMask = 0;   // 0: no name table
  std::size_t tableBegin = 0;
  std::uint32_t tabled = 0;      // children entered in the name table (a prefix of the list)
  ParserState kind = InObject;   // how it was opened: children are members or elements
  bool open = true;
};

// One entry of a container's child list: the node, and a key made from its
// name's length and three of its bytes, so that a search by name rarely has
// to look at the node itself.
struct JsonDocument::Child {
  std::uint32_t node;
  std::uint32_t nameKey;
};

namespace {

// text_ starts with the texts that nodes share: the root's name and the value
// of a container with no counted children.
constexpr std::string_view kConstants = "JSON{ 0 }[ 0 ]";
constexpr std::uint64_t kRootNameOffset = 0;
constexpr std::uint64_t kEmptyObjectOffset = 4;
constexpr std::uint64_t kEmptyArrayOffset = 9;
constexpr std::uint32_t kConstantLength = 5;

// Objects with more members than this get a hash table of their member names;
// smaller ones are searched linearly, which is faster at that size.
constexpr std::uint32_t kTableThreshold = 24;

inline bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Byte classes for the scalar scanners.
enum : std::uint8_t { kPlain = 0, kBareStop = 1, kBareSkip = 2 };
struct BareTable {
  std::array<std::uint8_t, 256> cls{};
  constexpr BareTable() {
    cls[static_cast<unsigned char>(',')] = kBareStop;
    cls[static_cast<unsigned char>(']')] = kBareStop;
    cls[static_cast<unsigned char>('}')] = kBareStop;
    cls[static_cast<unsigned char>(' ')] = kBareSkip;
    cls[static_cast<unsigned char>('\t')] = kBareSkip;
    cls[static_cast<unsigned char>('\r')] = kBareSkip;
    cls[static_cast<unsigned char>('\n')] = kBareSkip;
  }
};
constexpr BareTable kBare;

inline bool IsStringStop(char c) { return c == '"' || c == '\\' || c == '\r' || c == '\n'; }

// Index of the first quote, backslash, carriage return or line feed in
// p[0..n), or n: the only bytes that end a plain run inside a string or key.
inline std::size_t ScanStringRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    if (IsStringStop(p[i])) return i;
  }
  return n;
}

inline std::size_t HashName(std::string_view name) { return std::hash<std::string_view>{}(name); }

inline std::uint32_t NameKey(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i])); };
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, 255)) | byte(0) << 8 | byte(n / 2) << 16 | byte(n - 1) << 24;
}

// "[n]" with n a canonical non-negative 32-bit decimal: the element number, else -1.
std::int64_t ElementNumber(std::string_view component) {
  if (component.size() < 3 || component.size() > 12 || component.front() != '[' || component.back() != ']') return -1;
  const std::string_view digits = component.substr(1, component.size() - 2);
  if (digits.size() > 1 && digits[0] == '0') return -1;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= INT32_MAX ? value : -1;
}

// A path split into components without copying: every "[" starts a new
// component, "." separates, a final "." adds nothing and an empty first
// component is dropped.
class PathComponents {
 public:
  explicit PathComponents(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = NextSeparator(path, 0); i < path.size(); i = NextSeparator(path, i + 1)) {
      if (path[i] == '.') {
        Add(path.data() + start, i - start);
        start = i + 1;
      } else {
        Add(path.data() + start, i - start);
        start = i;
      }
    }
    // The last piece; a path ending in "." leaves an empty one, which does not count.
    if (start < path.size()) Add(path.data() + start, path.size() - start);
    if (count_ > 0 && At(0).size == 0) skip_ = 1;
  }
  std::size_t size() const { return count_ - skip_; }
  std::string_view operator[](std::size_t i) const {
    const Piece& piece = At(i + skip_);
    return std::string_view(piece.data, piece.size);
  }

 private:
  // Position of the next "." or "[" from `from`, or the path's size.
  static std::size_t NextSeparator(std::string_view path, std::size_t from) {
    const char* p = path.data();
    const std::size_t n = path.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i dot = _mm_set1_epi8('.');
    const __m128i bracket = _mm_set1_epi8('[');
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, dot), _mm_cmpeq_epi8(v, bracket)));
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i) {
      if (p[i] == '.' || p[i] == '[') return i;
    }
    return n;
  }

  // Plain pieces, so that the inline array costs nothing to set up.
  struct Piece {
    const char* data;
    std::size_t size;
  };
  void Add(const char* data, std::size_t size) {
    if (count_ < inline_.size()) {
      inline_[count_] = Piece{data, size};
    } else {
      overflow_.push_back(Piece{data, size});
    }
    ++count_;
  }
  const Piece& At(std::size_t i) const { return i < inline_.size() ? inline_[i] : overflow_[i - inline_.size()]; }

  std::array<Piece, 16> inline_;
  std::vector<Piece> overflow_;
  std::size_t count_ = 0;
  std::size_t skip_ = 0;
};

// A growable stack that lives on the C++ stack while it is small (the
// elements are trivial and left uninitialised until pushed).
template <typename T, std::size_t N>
class SmallStack {
 public:
  bool empty() const { return size_ == 0; }
  T& back() { return size_ <= N ? inline_[size_ - 1] : heap_[size_ - N - 1]; }
  void pop_back() {
    if (size_ > N) heap_.pop_back();
    --size_;
  }
  void push_back(const T& value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      heap_.push_back(value);
    }
    ++size_;
  }

 private:
  std::array<T, N> inline_;
  std::vector<T> heap_;
  std::size_t size_ = 0;
};

std::uint32_t AppendUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Decides "%.13g of the number read from t gives t again" for the plain form
// -?digits(.digits)? without formatting anything; nullopt-like -1 for any
// other form, which then takes the full round trip.
int PlainNumberVerdict(std::string_view t) {
  std::size_t i = t[0] == '-' ? 1 : 0;
  const std::size_t intStart = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const std::size_t intLength = i - intStart;
  if (intLength == 0) return -1;
  if (i == t.size()) {
    // An integer: written back unchanged when it has no leading zero and at
    // most 13 digits (more would need an exponent).
    if (intLength > 1 && t[intStart] == '0') return 0;
    return intLength <= 13 ? 1 : 0;
  }
  if (t[i] != '.') return -1;
  const std::size_t fracStart = ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const std::size_t fracLength = i - fracStart;
  if (i != t.size() || fracLength == 0) return -1;
  // "%g" never writes a leading zero before other digits or a trailing zero
  // after the point.
  if (intLength > 1 && t[intStart] == '0') return 0;
  if (t.back() == '0') return 0;
  if (t[intStart] == '0') {
    std::size_t zeros = 0;
    while (t[fracStart + zeros] == '0') ++zeros;
    // Below 1e-4 "%g" switches to the exponent form.
    if (zeros >= 4) return 0;
    return fracLength - zeros <= 13 ? 1 : 0;
  }
  // At most 13 significant digits round-trip exactly through a double.
  return intLength + fracLength <= 13 ? 1 : 0;
}

}  // namespace

JsonNodeType ClassifyBareToken(std::string_view token) {
  if (token.empty()) return JsonNodeType::Null;
  const char first = token[0];
  // "%.13g" output starts with a digit or "-" ("inf" and "nan" never equal
  // their token, which reads as 0), so nothing else can be a number.
  if (first == '-' || (first >= '0' && first <= '9')) {
    int verdict = PlainNumberVerdict(token);
    if (verdict < 0) verdict = FormatG13(ReadDecimalPrefix(token)) == token ? 1 : 0;
    if (verdict == 1) return JsonNodeType::Number;
    return JsonNodeType::Raw;  // starts like a number, so it is neither a boolean nor null
  }
  if (EqualsIgnoringCase(token, "TRUE") || EqualsIgnoringCase(token, "FALSE")) return JsonNodeType::Boolean;
  if (EqualsIgnoringCase(token, "NULL")) return JsonNodeType::Null;
  return JsonNodeType::Raw;
}

std::string UnescapeText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  const std::size_t n = value.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = value[i];
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= n) break;  // an escape open at the end gives nothing
    const char e = value[i + 1];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t unit = 0;
        std::size_t k = 0;
        for (; k < 4 && i + 2 + k < n; ++k) {
          const int h = HexValue(value[i + 2 + k]);
          if (h < 0) break;
          unit = unit * 16 + static_cast<std::uint32_t>(h);
        }
        if (k == 4) {
          // One UTF-16 code unit; a surrogate alone stands for no character.
          const bool shown = (unit < 0xD800 || unit > 0xDFFF) && IsCp936Representable(unit);
          if (shown) {
            char bytes[4];
            out.append(bytes, AppendUtf8(unit, bytes));
          } else {
            out.push_back('?');
          }
          i += 6;
          continue;
        }
        if (i + 2 + k >= n) return out;  // the sequence is still open at the end
        // A non-digit: "\u" stands as written and reading goes on after it.
        out.append("\\u");
        i += 2;
        continue;
      }
      default: out.push_back(e); break;
    }
    i += 2;
  }
  return out;
}

// ---------------------------------------------------------------------------

JsonDocument::JsonDocument() : text_(kConstants) {}
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(const JsonDocument& other) = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) = default;
// A moved-from document is left empty and usable: its stored text must keep
// the shared constants, so moving swaps with a fresh document.
JsonDocument::JsonDocument(JsonDocument&& other) noexcept : JsonDocument() { Swap(other); }

JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept {
  if (this != &other) {
    JsonDocument fresh;
    Swap(fresh);
    Swap(other);
  }
  return *this;
}

void JsonDocument::Swap(JsonDocument& other) noexcept {
  using std::swap;
  swap(text_, other.text_);
  swap(nodes_, other.nodes_);
  swap(nodeStack_, other.nodeStack_);
  swap(stateStack_, other.stateStack_);
  swap(commaMark_, other.commaMark_);
  swap(arrayCounters_, other.arrayCounters_);
  swap(objectCounters_, other.objectCounters_);
  swap(depth_, other.depth_);
  swap(escaped_, other.escaped_);
  swap(buffer_, other.buffer_);
  swap(tokenStart_, other.tokenStart_);
  swap(tokenEnd_, other.tokenEnd_);
  swap(tokenBuffered_, other.tokenBuffered_);
  swap(bytesRead_, other.bytesRead_);
  swap(containers_, other.containers_);
  swap(children_, other.children_);
  swap(pending_, other.pending_);
  swap(openContainers_, other.openContainers_);
  swap(tables_, other.tables_);
}

std::string_view JsonDocument::Text(const Slice& slice) const {
  return std::string_view(text_.data() + slice.offset, slice.length);
}

std::string_view JsonDocument::NameOf(const NodeRecord& node, char* scratch) const {
  if (!node.elementName) return std::string_view(text_.data() + node.nameOffset, node.nameLength);
  char* p = scratch;
  *p++ = '[';
  p = std::to_chars(p, p + 12, node.nameOffset).ptr;
  *p++ = ']';
  return std::string_view(scratch, static_cast<std::size_t>(p - scratch));
}

bool JsonDocument::NameEquals(const NodeRecord& node, std::string_view name) const {
  if (node.elementName) return ElementNumber(name) == static_cast<std::int64_t>(node.nameOffset);
  if (node.nameLength != name.size()) return false;
  const char* stored = text_.data() + node.nameOffset;
  // Most members that differ in name but not in length differ in their
  // first eight bytes: compare those as one word before calling memcmp.
  if (name.size() >= 8) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, stored, 8);
    std::memcpy(&b, name.data(), 8);
    return a == b && std::memcmp(stored + 8, name.data() + 8, name.size() - 8) == 0;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (stored[i] != name[i]) return false;
  }
  return true;
}

std::string_view JsonDocument::ValueOf(const NodeRecord& node) const {
  return std::string_view(text_.data() + node.valueOffset, node.valueLength);
}

// --- Queries ---------------------------------------------------------------

std::int32_t JsonDocument::NodeCount() const { return static_cast<std::int32_t>(nodes_.size()); }

JsonNode JsonDocument::NodeAt(std::int32_t index) const {
  JsonNode result;
  if (index < 1 || index > NodeCount()) return result;
  const NodeRecord& node = nodes_[static_cast<std::size_t>(index - 1)];
  char scratch[16];
  result.name = NameOf(node, scratch);
  result.value = ValueOf(node);
  result.depth = node.depth;
  result.type = node.type;
  return result;
}

std::int32_t JsonDocument::CopyNodes(std::vector<JsonNode>& out) const {
  out.clear();
  out.reserve(nodes_.size());
  for (std::int32_t i = 1; i <= NodeCount(); ++i) out.push_back(NodeAt(i));
  return NodeCount();
}

// The index answers what a scan of the node list answers: the first node in
// document order whose chain of names (each node's parent being the nearest
// earlier node one level up) equals the path. Every node is created inside
// the innermost open container with that container's child depth, and keeps
// that depth, so the chain by depth values is exactly the chain of
// containers recorded here. A depth-first search over the children named by
// each component, in document order, therefore meets the same first node.
std::int32_t JsonDocument::Resolve(std::string_view path) const {
  if (nodes_.empty()) return 0;
  if (path.empty()) return 1;
  const PathComponents components(path);
  const std::size_t count = components.size();
  if (count == 0 || nodes_[0].container == 0) return 0;
  if (count <= 16) {
    std::array<std::string_view, 16> list;
    for (std::size_t i = 0; i < count; ++i) list[i] = components[i];
    return Search(nodes_[0].container - 1, list.data(), count);
  }
  std::vector<std::string_view> list(count);
  for (std::size_t i = 0; i < count; ++i) list[i] = components[i];
  return Search(nodes_[0].container - 1, list.data(), count);
}

// Where the search stands in one container's children for one name.
// Trivial, so that the search's frames cost nothing to set up: start from {0, 0, 0}.
struct JsonDocument::ChildCursor {
  std::uint64_t cursor;  // next child position, or next table slot
  std::size_t hash;
  std::uint8_t phase;    // 0 start, 1 table probes, 2 children after the table, 3 done
};

const JsonDocument::Child* JsonDocument::ChildrenOf(const ContainerRecord& container, std::uint32_t* size) const {
  if (container.open) {
    const std::size_t end = container.level + 1 < openContainers_.size()
                                ? containers_[openContainers_[container.level + 1]].childBegin
                                : pending_.size();
    *size = static_cast<std::uint32_t>(end - container.childBegin);
    return pending_.data() + container.childBegin;
  }
  *size = container.childCount;
  return children_.data() + container.childBegin;
}

std::int64_t JsonDocument::NextNamed(const ContainerRecord& container, const Child* list, std::uint32_t size,
                                     std::string_view wanted, ChildCursor& cursor) const {
  if (container.kind == InArray) {
    // Elements are numbered consecutively from the first one's number.
    std::int64_t found = -1;
    if (cursor.phase == 0 && size > 0) {
      const std::int64_t number = ElementNumber(wanted);
      const std::int64_t first = static_cast<std::int64_t>(nodes_[list[0].node].nameOffset);
      const std::int64_t position = number - first;
      if (number >= 0 && position >= 0 && position < size &&
          static_cast<std::int64_t>(nodes_[list[position].node].nameOffset) == number) {
        found = list[position].node;
      }
    }
    cursor.phase = 3;
    return found;
  }
  if (cursor.phase == 0) {
    if (container.tableMask != 0) {
      cursor.hash = HashName(wanted);
      cursor.cursor = cursor.hash & container.tableMask;
      cursor.phase = 1;
    } else {
      cursor.cursor = 0;
      cursor.phase = 2;
    }
  }
  if (cursor.phase == 1) {
    const std::uint32_t* table = tables_.data() + container.tableBegin;
    while (table[cursor.cursor] != 0) {
      const std::uint32_t position = table[cursor.cursor] - 1;
      cursor.cursor = (cursor.cursor + 1) & container.tableMask;
      if (NameEquals(nodes_[list[position].node], wanted)) return list[position].node;
    }
    cursor.phase = 2;
    cursor.cursor = container.tabled;
  }
  if (cursor.phase == 2) {
    const std::uint32_t key = NameKey(wanted);
    for (; cursor.cursor < size; ++cursor.cursor) {
      if (list[cursor.cursor].nameKey != key) continue;
      if (NameEquals(nodes_[list[cursor.cursor].node], wanted)) return list[cursor.cursor++].node;
    }
    cursor.phase = 3;
  }
  return -1;
}

std::int32_t JsonDocument::Search(std::uint32_t start, const std::string_view* components, std::size_t count) const {
  struct Frame {
    std::uint32_t container;
    std::uint32_t component;
    ChildCursor cursor;
  };
  SmallStack<Frame, 16> frames;
  frames.push_back(Frame{start, 0, ChildCursor{0, 0, 0}});

  while (!frames.empty()) {
    Frame& frame = frames.back();
    const ContainerRecord& container = containers_[frame.container];
    std::uint32_t size = 0;
    const Child* list = ChildrenOf(container, &size);
    const std::int64_t found = NextNamed(container, list, size, components[frame.component], frame.cursor);
    if (found < 0) {
      frames.pop_back();
      continue;
    }
    const std::uint32_t next = frame.component + 1;
    if (next == count) return static_cast<std::int32_t>(found + 1);
    const NodeRecord& node = nodes_[static_cast<std::size_t>(found)];
    if (node.container != 0) frames.push_back(Frame{node.container - 1, next, ChildCursor{0, 0, 0}});
  }
  return 0;
}

bool JsonDocument::ChildOnTheWay(std::uint32_t at, std::uint32_t target, std::uint32_t* position, const Child** list,
                                 std::uint32_t* size, const ContainerRecord** container) const {
  // Children are in document order and a subtree's nodes follow its node
  // directly: the child holding the target is the last one not after it.
  const std::uint32_t id = nodes_[at].container;
  if (id == 0) return false;
  *container = &containers_[id - 1];
  *list = ChildrenOf(**container, size);
  const Child* end = *list + *size;
  const Child* after = std::upper_bound(*list, end, target, [](std::uint32_t t, const Child& c) { return t < c.node; });
  if (after == *list) return false;
  *position = static_cast<std::uint32_t>(after - *list - 1);
  return true;
}

// The absolute search meets a node X on its way only through X's ancestors,
// each reached as a child named like it. When every ancestor of the node
// (and the node) is the only child its parent's search can take for that
// name, no other node shares the node's chain, so every node on chain +
// relative path lies in the node's subtree and the first of them in
// document order is the first the subtree's own search meets. Otherwise the
// answer may lie under an earlier or later node with the same chain (a
// duplicate key), and the whole chain is searched from the root.
JsonAnchor JsonDocument::AnchorAt(std::int32_t nodeIndex) const {
  JsonAnchor anchor;
  if (nodeIndex < 1 || nodeIndex > NodeCount()) return anchor;
  const auto target = static_cast<std::uint32_t>(nodeIndex - 1);
  bool alone = true;
  for (std::uint32_t at = 0; at != target;) {
    std::uint32_t position = 0;
    const Child* list = nullptr;
    std::uint32_t size = 0;
    const ContainerRecord* container = nullptr;
    if (!ChildOnTheWay(at, target, &position, &list, &size, &container)) return anchor;  // every node is a child: not met
    const std::uint32_t child = list[position].node;
    if (alone) {
      // The only child the search can take for this name?
      char scratch[16];
      const std::string_view name = NameOf(nodes_[child], scratch);
      ChildCursor cursor{0, 0, 0};
      const std::int64_t first = NextNamed(*container, list, size, name, cursor);
      alone = first == static_cast<std::int64_t>(child) && NextNamed(*container, list, size, name, cursor) < 0;
    }
    at = child;
  }
  anchor.node_ = nodeIndex;
  anchor.alone_ = alone;
  return anchor;
}

std::int32_t JsonDocument::ResolveFrom(const JsonAnchor& anchor, std::string_view relativePath) const {
  if (anchor.node_ < 1 || anchor.node_ > NodeCount()) return 0;
  const auto target = static_cast<std::uint32_t>(anchor.node_ - 1);
  const PathComponents relative(relativePath);
  const std::size_t relativeCount = relative.size();

  if (anchor.alone_) {
    if (relativeCount == 0) return anchor.node_;
    const NodeRecord& node = nodes_[target];
    if (node.container == 0) return 0;
    std::array<std::string_view, 16> inlineList;
    std::vector<std::string_view> heapList;
    std::string_view* list = inlineList.data();
    if (relativeCount > inlineList.size()) {
      heapList.resize(relativeCount);
      list = heapList.data();
    }
    for (std::size_t i = 0; i < relativeCount; ++i) list[i] = relative[i];
    return Search(node.container - 1, list, relativeCount);
  }

  // The chain's names (element names spelled out), then the relative path.
  std::vector<std::string> names;
  for (std::uint32_t at = 0; at != target;) {
    std::uint32_t position = 0;
    const Child* list = nullptr;
    std::uint32_t size = 0;
    const ContainerRecord* container = nullptr;
    if (!ChildOnTheWay(at, target, &position, &list, &size, &container)) return 0;
    at = list[position].node;
    char scratch[16];
    names.emplace_back(NameOf(nodes_[at], scratch));
  }
  std::vector<std::string_view> components(names.begin(), names.end());
  for (std::size_t i = 0; i < relativeCount; ++i) components.push_back(relative[i]);
  return Search(nodes_[0].container - 1, components.data(), components.size());
}

std::string_view JsonDocument::FindView(std::string_view path, JsonNodeType* type, std::int32_t* index) const {
  const std::int32_t found = Resolve(path);
  if (type) *type = found ? nodes_[static_cast<std::size_t>(found - 1)].type : JsonNodeType::Raw;
  if (index) *index = found;
  return found ? ValueOf(nodes_[static_cast<std::size_t>(found - 1)]) : std::string_view();
}

std::string_view JsonDocument::FindViewFrom(std::int32_t nodeIndex, std::string_view relativePath, JsonNodeType* type,
                                            std::int32_t* index) const {
  return FindViewFrom(AnchorAt(nodeIndex), relativePath, type, index);
}

std::string_view JsonDocument::FindViewFrom(const JsonAnchor& anchor, std::string_view relativePath, JsonNodeType* type,
                                            std::int32_t* index) const {
  const std::int32_t found = ResolveFrom(anchor, relativePath);
  if (type) *type = found ? nodes_[static_cast<std::size_t>(found - 1)].type : JsonNodeType::Raw;
  if (index) *index = found;
  return found ? ValueOf(nodes_[static_cast<std::size_t>(found - 1)]) : std::string_view();
}

std::string JsonDocument::GetText(std::string_view path, JsonNodeType* type, std::int32_t* index, bool decode) const {
  JsonNodeType nodeType = JsonNodeType::Raw;
  const std::string_view value = FindView(path, &nodeType, index);
  if (type) *type = nodeType;
  if (!decode) return std::string(value);
  const auto bareCount = [](std::string_view summary) {
    return summary.size() >= 4 ? std::string(summary.substr(2, summary.size() - 4)) : std::string();
  };
  if (path.empty()) return bareCount(value);  // the root, whatever its type
  switch (nodeType) {
    case JsonNodeType::String: return UnescapeText(value);
    case JsonNodeType::Boolean: return EqualsIgnoringCase(value, "TRUE") ? "1" : "0";
    case JsonNodeType::Object:
    case JsonNodeType::Array: return bareCount(value);
    case JsonNodeType::Null: return std::string();
    case JsonNodeType::Number:
    case JsonNodeType::Raw: break;
  }
  return std::string(value);
}

std::int32_t JsonDocument::MemberCount(std::string_view path) const {
  JsonNodeType type = JsonNodeType::Raw;
  const std::string_view value = FindView(path, &type, nullptr);
  if (type != JsonNodeType::Object && type != JsonNodeType::Array) return 0;
  if (value.size() < 4) return 0;
  std::int32_t count = 0;
  const std::string_view digits = value.substr(2, value.size() - 4);
  std::from_chars(digits.data(), digits.data() + digits.size(), count);
  return count;
}

// Recording the latest name per level finds the first node at level c whose
// recorded ancestors equal the path. Since every node's level is one more
// than its container's, the names recorded at levels 1..c-1 when such a node
// is met are its ancestors' names: the same node the chain search finds.
std::string JsonDocument::FindExact(std::string_view path, JsonNodeType* type, std::int32_t* index) const {
  return GetText(path, type, index, false);
}

// --- Loading ---------------------------------------------------------------

bool JsonDocument::LoadText(std::string_view text) { return LoadBytes(text); }

bool JsonDocument::LoadBytes(std::string_view bytes) {
  Clear();
  // The store catalogue has about one node per 35 bytes and keeps nearly all
  // its texts as slices: room for one node per 24 bytes, and a little text
  // room for container counts and copied values, avoids every regrowth.
  const std::size_t size = std::min(bytes.size(), kMaxBytes);
  text_.reserve(kConstants.size() + size + size / 16 + 64);
  nodes_.reserve(size / 24 + 16);
  pending_.reserve(256);
  children_.reserve(size / 24 + 16);
  containers_.reserve(size / 128 + 16);
  FeedBytes(bytes);
  return NodeCount() > 1;
}

void JsonDocument::FeedText(std::string_view text) { FeedBytes(text); }

void JsonDocument::Clear() {
  escaped_ = false;
  commaMark_ = 0;
  nodes_.clear();
  stateStack_.clear();
  nodeStack_.clear();
  arrayCounters_.clear();
  objectCounters_.clear();
  TokenReset();
  if (text_.size() < kConstants.size()) text_.assign(kConstants);  // after a move
  text_.resize(kConstants.size());
  containers_.clear();
  children_.clear();
  pending_.clear();
  openContainers_.clear();
  tables_.clear();
  bytesRead_ = 0;
}

std::size_t JsonDocument::FeedBytes(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), kMaxBytes - bytesRead_);
  if (n == 0) return 0;
  base_ = text_.size();
  text_.append(bytes.data(), n);
  // Parse the stored copy: the caller's bytes may even be a view into this
  // document. Whatever appends to text_ re-points data_.
  data_ = text_.data() + base_;
  size_ = n;
  std::size_t pos = 0;
  while (pos < n) {
    if (stateStack_.empty()) {
      // Outside any container only an opening brace or bracket counts.
      while (pos < n && data_[pos] != '{' && data_[pos] != '[') ++pos;
      if (pos == n) break;
      StartTree(data_[pos]);
      ++pos;
      continue;
    }
    switch (stateStack_.back()) {
      case InObject: pos = OnObjectByte(pos); break;
      case InArray: pos = OnArrayByte(pos); break;
      case InKey: pos = OnKeyByte(pos); break;
      case AfterKey: pos = OnColonByte(pos); break;
      case ValueStart: pos = OnValueByte(pos); break;
      case InString: pos = OnStringByte(pos); break;
      case InBareValue: pos = OnBareValueByte(pos); break;
      default: assert(false && "unknown parser state"); ++pos; break;
    }
  }
  bytesRead_ += n;
  data_ = nullptr;
  size_ = 0;
  return n;
}

void JsonDocument::StartTree(char byte) {
  // The nodes of any earlier tree go, and with them the stored text that only
  // they used: everything before this piece (nothing of the new tree is there).
  if (base_ > kConstants.size()) {
    text_.erase(kConstants.size(), base_ - kConstants.size());
    base_ = kConstants.size();
    data_ = text_.data() + base_;
  }
  nodes_.clear();
  containers_.clear();
  children_.clear();
  pending_.clear();
  openContainers_.clear();
  tables_.clear();

  const ParserState kind = byte == '{' ? InObject : InArray;
  NodeRecord root;
  root.nameOffset = kRootNameOffset;
  root.nameLength = 4;
  root.valueOffset = kind == InObject ? kEmptyObjectOffset : kEmptyArrayOffset;
  root.valueLength = kConstantLength;
  nodes_.push_back(root);
  nodeStack_.assign({1, 1});
  depth_ = 2;
  stateStack_.push_back(kind);
  OpenContainer(0, kind);
}

// --- Parser stacks -----------------------------------------------------------

std::int32_t JsonDocument::CurrentNodeIndex() const {
  // Every push and pop moves both stacks together and every pushed index is
  // that of an existing node, so neither guard can fail.
  assert(!nodeStack_.empty() && "node stack empty");
  const std::int32_t index = nodeStack_.back();
  assert(index >= 1 && index <= NodeCount() && "node index beyond the node list");
  return index;
}

namespace {
std::int32_t& CounterAt(std::vector<std::int32_t>& counters, std::int32_t depth) {
  const auto slot = static_cast<std::size_t>(depth);
  if (slot >= counters.size()) counters.resize(slot + 1, 0);
  return counters[slot];
}
}  // namespace

void JsonDocument::PushState(ParserState state) {
  const std::uint8_t enclosing = stateStack_.back();
  stateStack_.push_back(state);
  NodeRecord node;
  node.depth = depth_;
  bool opensObject = false;
  if (enclosing == InArray && (state == ValueStart || state == InObject)) {
    // A new array element, named by its position.
    std::int32_t& counter = CounterAt(arrayCounters_, depth_);
    ++counter;
    node.elementName = true;
    node.nameOffset = static_cast<std::uint64_t>(counter - 1);
    if (state == InObject) {
      // An object as array element is an object from its start; it keeps
      // the element depth, its members go one deeper.
      node.type = JsonNodeType::Object;
      node.valueOffset = kEmptyObjectOffset;
      node.valueLength = kConstantLength;
      opensObject = true;
    }
  } else if (state == InKey && enclosing == InObject) {
    ++CounterAt(objectCounters_, depth_);
  }
  TokenReset();
  nodes_.push_back(node);
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  nodeStack_.push_back(static_cast<std::int32_t>(index));
  AddChild(index - 1, 0);
  if (state != InKey && containers_[openContainers_.back()].kind == InObject) IndexNamedChild();
  if (opensObject) {
    ++depth_;
    OpenContainer(index - 1, InObject);
  }
}

void JsonDocument::Pop() {
  stateStack_.pop_back();
  nodeStack_.pop_back();
}

void JsonDocument::OpenContainer(std::uint32_t nodeIndex, ParserState kind) {
  ContainerRecord record;
  record.childBegin = static_cast<std::uint32_t>(pending_.size());
  record.level = static_cast<std::uint32_t>(openContainers_.size());
  record.kind = kind;
  containers_.push_back(record);
  const auto id = static_cast<std::uint32_t>(containers_.size());
  nodes_[nodeIndex].container = id;
  openContainers_.push_back(id - 1);
}

void JsonDocument::AddChild(std::uint32_t nodeIndex, std::uint32_t nameKey) { pending_.push_back(Child{nodeIndex, nameKey}); }

// A member of the innermost open object has its final name now: enter it in
// the object's name table, building the table once the object is large.
void JsonDocument::IndexNamedChild() {
  ContainerRecord& container = containers_[openContainers_.back()];
  const auto size = static_cast<std::uint32_t>(pending_.size() - container.childBegin);
  if (size <= kTableThreshold) return;
  const Child* list = pending_.data() + container.childBegin;
  char scratch[16];
  const auto insert = [&](std::size_t begin, std::uint32_t mask, std::uint32_t position) {
    std::size_t slot = HashName(NameOf(nodes_[list[position].node], scratch)) & mask;
    while (tables_[begin + slot] != 0) slot = (slot + 1) & mask;
    tables_[begin + slot] = position + 1;
  };
  const std::uint32_t capacity = container.tableMask + 1;
  if (container.tableMask == 0 || static_cast<std::uint64_t>(size) * 2 > capacity) {
    // (Re)build at twice the size, keeping the load at most one half; the
    // children go in in document order, so equal names probe in that order.
    std::uint32_t newCapacity = 64;
    while (newCapacity < static_cast<std::uint64_t>(size) * 4) newCapacity *= 2;
    container.tableBegin = tables_.size();
    container.tableMask = newCapacity - 1;
    tables_.resize(tables_.size() + newCapacity, 0);
    for (std::uint32_t position = 0; position < size; ++position) insert(container.tableBegin, container.tableMask, position);
  } else {
    insert(container.tableBegin, container.tableMask, size - 1);
  }
  container.tabled = size;
}

void JsonDocument::CloseContainer(bool asObject) {
  const std::int32_t i = CurrentNodeIndex();
  const std::int32_t d = depth_;
  std::vector<std::int32_t>& counters = asObject ? objectCounters_ : arrayCounters_;
  std::int32_t count = 0;
  if (static_cast<std::size_t>(d) < counters.size()) {
    count = counters[static_cast<std::size_t>(d)];
    counters[static_cast<std::size_t>(d)] = 0;
  }
  Slice value{asObject ? kEmptyObjectOffset : kEmptyArrayOffset, kConstantLength};
  if (count != 0) {
    char summary[32];
    char* p = summary;
    *p++ = asObject ? '{' : '[';
    *p++ = ' ';
    p = std::to_chars(p, p + 12, count).ptr;
    *p++ = ' ';
    *p++ = asObject ? '}' : ']';
    value = StoreText(std::string_view(summary, static_cast<std::size_t>(p - summary)));
  }
  NodeRecord& node = nodes_[static_cast<std::size_t>(i - 1)];
  node.valueOffset = value.offset;
  node.valueLength = value.length;
  depth_ = d - 1;
  node.type = asObject ? JsonNodeType::Object : JsonNodeType::Array;
  node.depth = d - 1;
  Pop();

  // The innermost open container is this node's: its children move from the
  // pending stack to their final block.
  ContainerRecord& container = containers_[openContainers_.back()];
  assert(nodes_[static_cast<std::size_t>(i - 1)].container == openContainers_.back() + 1);
  const std::size_t begin = container.childBegin;
  container.childBegin = static_cast<std::uint32_t>(children_.size());
  container.childCount = static_cast<std::uint32_t>(pending_.size() - begin);
  children_.insert(children_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(begin), pending_.end());
  pending_.resize(begin);
  container.open = false;
  openContainers_.pop_back();
}

// --- Token collection ----------------------------------------------------------

void JsonDocument::TokenReset() {
  tokenStart_ = 0;
  tokenEnd_ = 0;
  tokenBuffered_ = false;
  buffer_.clear();
}

void JsonDocument::TokenAppend(std::uint64_t at, const char* bytes, std::size_t length) {
  if (length == 0) return;
  if (!tokenBuffered_) {
    if (tokenEnd_ == tokenStart_) {
      tokenStart_ = at;
      tokenEnd_ = at + length;
      return;
    }
    if (at == tokenEnd_) {
      tokenEnd_ += length;
      return;
    }
    // A skipped byte or a piece boundary broke the run: collect a copy.
    buffer_.assign(text_.data() + tokenStart_, tokenEnd_ - tokenStart_);
    tokenBuffered_ = true;
  }
  buffer_.append(bytes, length);
}

JsonDocument::Slice JsonDocument::TokenFinish() {
  if (!tokenBuffered_) return Slice{tokenStart_, static_cast<std::uint32_t>(tokenEnd_ - tokenStart_)};
  return StoreText(buffer_);
}

JsonDocument::Slice JsonDocument::StoreText(std::string_view text) {
  const Slice slice{text_.size(), static_cast<std::uint32_t>(text.size())};
  text_.append(text);
  if (data_ != nullptr) data_ = text_.data() + base_;
  return slice;
}

// --- Byte handlers ---------------------------------------------------------------

void JsonDocument::ObjectByte(char byte) {
  if (byte == '"') {
    PushState(InKey);
  } else if (byte == '}') {
    CloseContainer(true);
  }
  // Anything else between members is skipped, commas and whitespace included.
}

std::size_t JsonDocument::OnObjectByte(std::size_t pos) {
  while (pos < size_ && data_[pos] != '"' && data_[pos] != '}') ++pos;
  if (pos == size_) return pos;
  ObjectByte(data_[pos]);
  return pos + 1;
}

std::size_t JsonDocument::OnKeyByte(std::size_t pos) {
  while (pos < size_) {
    const std::size_t run = ScanStringRun(data_ + pos, size_ - pos);
    // A backslash is part of a key like any other byte: a key ends at the first quote.
    std::size_t end = pos + run;
    while (end < size_ && data_[end] == '\\') {
      end += 1 + ScanStringRun(data_ + end + 1, size_ - end - 1);
    }
    TokenAppend(base_ + pos, data_ + pos, end - pos);
    if (end == size_) return end;
    if (data_[end] == '"') {
      const Slice name = TokenFinish();
      NodeRecord& node = nodes_.back();
      node.nameOffset = name.offset;
      node.nameLength = name.length;
      pending_.back().nameKey = NameKey(Text(name));
      stateStack_.back() = AfterKey;
      IndexNamedChild();
      return end + 1;
    }
    pos = end + 1;  // a line break inside a key is dropped
  }
  return pos;
}

std::size_t JsonDocument::OnColonByte(std::size_t pos) {
  const void* colon = std::memchr(data_ + pos, ':', size_ - pos);
  if (!colon) return size_;
  stateStack_.back() = ValueStart;
  return static_cast<std::size_t>(static_cast<const char*>(colon) - data_) + 1;
}

void JsonDocument::ValueByte(char byte, std::uint64_t at) {
  switch (byte) {
    case ' ':
    case '\t':
    case '\n':
    case '\r': return;
    case '{':
    case '[': {
      // The member or element node becomes the container.
      TokenReset();
      const ParserState kind = byte == '{' ? InObject : InArray;
      stateStack_.back() = kind;
      ++depth_;
      OpenContainer(static_cast<std::uint32_t>(nodes_.size() - 1), kind);
      return;
    }
    case '"':
      TokenReset();
      stateStack_.back() = InString;
      return;
    case ',':
    case ']':
    case '}': {
      // Nothing between the separator and this byte: an empty value.
      NodeRecord& node = nodes_.back();
      node.type = JsonNodeType::Null;
      node.valueOffset = 0;
      node.valueLength = 0;
      Pop();
      if (byte == '}') ObjectByte('}');
      return;
    }
    default:
      TokenReset();
      TokenAppend(at, &text_[at], 1);
      stateStack_.back() = InBareValue;
      return;
  }
}

std::size_t JsonDocument::OnValueByte(std::size_t pos) {
  while (pos < size_ && IsWhitespace(data_[pos])) ++pos;
  if (pos == size_) return pos;
  ValueByte(data_[pos], base_ + pos);
  return pos + 1;
}

std::size_t JsonDocument::OnStringByte(std::size_t pos) {
  while (pos < size_) {
    const std::size_t run = ScanStringRun(data_ + pos, size_ - pos);
    if (run > 0) {
      TokenAppend(base_ + pos, data_ + pos, run);
      escaped_ = false;
      pos += run;
      if (pos == size_) return pos;
    }
    const char c = data_[pos];
    if (c == '"' && !escaped_) {
      const Slice value = TokenFinish();
      NodeRecord& node = nodes_.back();
      node.type = JsonNodeType::String;
      node.valueOffset = value.offset;
      node.valueLength = value.length;
      Pop();
      return pos + 1;
    }
    if (c == '\r' || c == '\n') {
      ++pos;  // dropped; the escape state stays as it was
      continue;
    }
    TokenAppend(base_ + pos, data_ + pos, 1);
    escaped_ = c == '\\' ? !escaped_ : false;
    ++pos;
  }
  return pos;
}

std::size_t JsonDocument::OnBareValueByte(std::size_t pos) {
  while (pos < size_) {
    std::size_t end = pos;
    while (end < size_ && kBare.cls[static_cast<unsigned char>(data_[end])] == kPlain) ++end;
    TokenAppend(base_ + pos, data_ + pos, end - pos);
    if (end == size_) return end;
    const char c = data_[end];
    if (kBare.cls[static_cast<unsigned char>(c)] == kBareSkip) {
      pos = end + 1;
      continue;
    }
    const Slice token = TokenFinish();
    NodeRecord& node = nodes_.back();
    node.valueOffset = token.offset;
    node.valueLength = token.length;
    node.type = ClassifyBareToken(Text(token));
    Pop();
    if (c == '}') {
      ObjectByte('}');
    } else if (c == ']') {
      ArrayByte(']');
    } else if (stateStack_.back() == InArray) {
      ArrayByte(',');  // in an object the comma is consumed here
    }
    return end + 1;
  }
  return pos;
}

void JsonDocument::ArrayByte(char byte) {
  switch (byte) {
    case ' ':
    case '\t':
    case '\n':
    case '\r': return;
    case '{': PushState(InObject); return;
    case ',': {
      const std::int32_t n = NodeCount();
      if (n == commaMark_) {
        // No element since the last comma: an empty one.
        PushState(ValueStart);
        ValueByte(',', 0);
        commaMark_ = n + 1;
      } else {
        commaMark_ = n;
      }
      return;
    }
    case ']':
      if (NodeCount() == commaMark_) {
        // A comma directly before the bracket: one more, empty element.
        PushState(ValueStart);
        ValueByte(',', 0);
      }
      CloseContainer(false);
      return;
    default: assert(false && "handled by OnArrayByte"); return;
  }
}

std::size_t JsonDocument::OnArrayByte(std::size_t pos) {
  while (pos < size_ && IsWhitespace(data_[pos])) ++pos;
  if (pos == size_) return pos;
  const char c = data_[pos];
  if (c == '{' || c == ',' || c == ']') {
    ArrayByte(c);
  } else {
    PushState(ValueStart);
    ValueByte(c, base_ + pos);
  }
  return pos + 1;
}

}  // namespace qlm
