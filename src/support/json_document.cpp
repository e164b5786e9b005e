#include "support/json_document.h"

#include <algorithm>
#include <limits>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/ascii_text.h"
#include "support/cp936.h"
#include "support/large_pages.h"
#include "support/utf8.h"
#include "support/number_text.h"

namespace qlm {

namespace {

// text_ starts with the texts that nodes share, each after its length byte:
// the empty text (twice, so that a nameless member's name differs from an
// unnamed key's), the root's name and the values of open containers.
constexpr std::string_view kConstants("\0\0\4JSON\5{ 0 }\5[ 0 ]\5{ 1 }\5[ 1 ]", 31);
constexpr std::uint32_t kEmptyText = 1;
constexpr std::uint32_t kRootNameText = 3;
constexpr std::uint32_t kOpenObjectText = 8;
constexpr std::uint32_t kOpenArrayText = 14;
constexpr std::uint32_t kOneObjectText = 20;
constexpr std::uint32_t kOneArrayText = 26;
constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

// Node flags above the three type bits.
constexpr std::uint8_t kTypeBits = 7;
constexpr std::uint8_t kElement = 8;     // named by its position
constexpr std::uint8_t kOpen = 16;       // an open container
constexpr std::uint8_t kClosed = 32;     // a closed container
constexpr std::uint8_t kArrayKind = 64;  // opened as an array (its children are elements)
constexpr std::uint8_t kNameless = 128;  // an object's empty value made by "]", not a key

// Side flags: the summary's top bit says a list slot follows; the end's top
// bit says every child is a scalar.
constexpr std::uint32_t kHasList = 0x80000000u;
constexpr std::uint32_t kAllScalar = 0x80000000u;
// A closed container's value: with this bit, the end of its subtree and no
// side (no list and shown count 0, so its summary is one of the constants).
// Nested or repeated "[}" makes such containers, one per two input bytes.
constexpr std::uint32_t kSideless = 0x80000000u;
// A sideless container whose depth has this bit shows a count of 1 instead
// (one child, no list, not all scalar: a chain of single containers, or an
// object of one member). Depths stay below 2^31, so the bit is free.
constexpr std::int32_t kCountOne = std::numeric_limits<std::int32_t>::min();
inline std::int32_t DepthOf(std::int32_t stored) { return stored & ~kCountOne; }

// Child lists: objects with at least this many members (entries: node and
// name key, or with a table, the next member of the same name); arrays with a container child and at least this many children
// (entries: every child when all are containers, else the container
// children). Objects with more than kTableThreshold members also get a hash
// table of their member names; smaller ones are searched linearly.
constexpr std::uint32_t kObjectListMin = 2;
constexpr std::uint32_t kArrayListMin = 5;
constexpr std::uint32_t kTableThreshold = 24;

// Word pages for lists: 16 Ki words; a block above a quarter page gets its own.
constexpr unsigned kWordShift = 14;
constexpr std::uint32_t kWordPage = 1u << kWordShift;

// Left-over counters: one 16-bit slot per depth (the kind in the top bit,
// the count below it); a count too large for the slot lives in a map.
constexpr std::size_t kLeftoverShift = 12;
constexpr std::uint16_t kLeftoverObject = 0x8000u;
constexpr std::uint16_t kLeftoverBig = 0x7FFFu;

inline JsonNodeType TypeOf(std::uint8_t flags) { return static_cast<JsonNodeType>(flags & kTypeBits); }
inline std::uint8_t WithType(std::uint8_t flags, JsonNodeType type) {
  return static_cast<std::uint8_t>((flags & ~kTypeBits) | static_cast<std::uint8_t>(type));
}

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

namespace {

// The UTF-16 code unit of the four hexadecimal digits at value[at], or -1.
std::int32_t CodeUnitAt(std::string_view value, std::size_t at) {
  if (at + 4 > value.size()) return -1;
  std::int32_t unit = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int h = HexDigitValue(value[at + k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

}  // namespace

std::string UnescapeText(std::string_view value, UnescapeMode mode) {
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
          const int h = HexDigitValue(value[i + 2 + k]);
          if (h < 0) break;
          unit = unit * 16 + static_cast<std::uint32_t>(h);
        }
        if (k == 4 && mode == UnescapeMode::AllCharacters) {
          if (unit >= 0xD800 && unit <= 0xDBFF && i + 7 < n && value[i + 6] == '\\' && value[i + 7] == 'u') {
            // A pair of escapes for one character beyond the first plane.
            const std::int32_t low = CodeUnitAt(value, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              const std::uint32_t code = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
              AppendUtf8(out, static_cast<char32_t>(code));
              i += 12;
              continue;
            }
          }
          // A surrogate alone stands for no character and is dropped.
          if (unit < 0xD800 || unit > 0xDFFF) AppendUtf8(out, static_cast<char32_t>(unit));
          i += 6;
          continue;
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
  swap(sides_, other.sides_);
  swap(words_, other.words_);
  swap(wordPage_, other.wordPage_);
  swap(leftovers_, other.leftovers_);
  swap(bigLeftovers_, other.bigLeftovers_);
  swap(summaries_, other.summaries_);
  swap(smallSummaries_, other.smallSummaries_);
  swap(largeSummaries_, other.largeSummaries_);
  swap(longTexts_, other.longTexts_);
  swap(top_, other.top_);
  swap(lastChild_, other.lastChild_);
  swap(tokenState_, other.tokenState_);
  swap(commaMark_, other.commaMark_);
  swap(depth_, other.depth_);
  swap(escaped_, other.escaped_);
  swap(tokenStart_, other.tokenStart_);
  swap(tokenEnd_, other.tokenEnd_);
  swap(bytesRead_, other.bytesRead_);
}

// --- Texts and nodes ---------------------------------------------------------

// A text's length stands in the byte before it; 255 means "look it up".
std::string_view JsonDocument::TextAt(std::uint32_t offset) const {
  const char* p = text_.data() + offset;
  std::size_t length = static_cast<unsigned char>(p[-1]);
  if (length == 255) {
    const auto found = std::lower_bound(longTexts_.begin(), longTexts_.end(), std::make_pair(offset, std::uint32_t{0}));
    length = found != longTexts_.end() && found->first == offset ? found->second : 0;
  }
  return std::string_view(p, length);
}

std::string_view JsonDocument::NameOf(const Node& node, char* scratch) const {
  if (!(node.flags & kElement)) return TextAt(node.name);
  char* p = scratch;
  *p++ = '[';
  p = std::to_chars(p, p + 12, node.name).ptr;
  *p++ = ']';
  return std::string_view(scratch, static_cast<std::size_t>(p - scratch));
}

bool JsonDocument::NameEquals(const Node& node, std::string_view name) const {
  if (node.flags & kElement) return ElementNumber(name) == static_cast<std::int64_t>(node.name);
  const char* stored = text_.data() + node.name;
  const std::size_t length = static_cast<unsigned char>(stored[-1]);
  if (length != name.size()) {
    if (length != 255 || name.size() < 255) return false;
    return TextAt(node.name) == name;
  }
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

std::string_view JsonDocument::ValueOf(std::uint32_t index) const {
  const Node& node = nodes_[index];
  if (node.flags & kClosed) {
    if (node.value & kSideless) {
      const bool one = (node.depth & kCountOne) != 0;
      if (TypeOf(node.flags) == JsonNodeType::Object) return TextAt(one ? kOneObjectText : kOpenObjectText);
      return TextAt(one ? kOneArrayText : kOpenArrayText);
    }
    const std::uint32_t offset = sides_[node.value].summary & ~kHasList;
    const char* p = summaries_.data() + offset;
    return std::string_view(p, static_cast<unsigned char>(p[-1]));
  }
  if (node.flags & kOpen) {
    // The root shows its bracket while open; an element opened as an object
    // shows an empty object; a member's or element's value while open, nothing.
    if (index == 0) return TextAt((node.flags & kArrayKind) ? kOpenArrayText : kOpenObjectText);
    return TextAt(TypeOf(node.flags) == JsonNodeType::Object ? kOpenObjectText : kEmptyText);
  }
  return TextAt(node.value);
}

inline std::uint32_t JsonDocument::ClosedEnd(const Node& node) const {
  return (node.value & kSideless) ? node.value & ~kSideless : sides_[node.value].end & ~kAllScalar;
}

std::uint32_t JsonDocument::NextSibling(std::uint32_t index) const {
  const Node& node = nodes_[index];
  if (node.flags & kClosed) return ClosedEnd(node);
  if (node.flags & kOpen) return static_cast<std::uint32_t>(nodes_.size());
  return index + 1;
}

bool JsonDocument::AllScalar(const Node& node) const {
  return (node.flags & kClosed) && !(node.value & kSideless) && (sides_[node.value].end & kAllScalar);
}

const std::uint32_t* JsonDocument::ListOf(const Node& node) const {
  if (!(node.flags & kClosed) || (node.value & kSideless)) return nullptr;
  if (!(sides_[node.value].summary & kHasList)) return nullptr;
  const std::uint32_t handle = sides_[node.value + 1].summary;
  return words_[handle >> kWordShift].data() + (handle & (kWordPage - 1));
}

std::uint32_t* JsonDocument::Allocate(std::uint32_t words, std::uint32_t* handle) {
  if (words > kWordPage / 4) {
    words_.emplace_back(words);
    *handle = static_cast<std::uint32_t>(words_.size() - 1) << kWordShift;
    return words_.back().data();
  }
  if (wordPage_ == kNoNode || words_[wordPage_].size() + words > kWordPage) {
    words_.emplace_back();
    words_.back().reserve(kWordPage);
    wordPage_ = static_cast<std::uint32_t>(words_.size() - 1);
  }
  std::vector<std::uint32_t>& page = words_[wordPage_];
  const auto at = static_cast<std::uint32_t>(page.size());
  page.resize(page.size() + words);
  *handle = wordPage_ << kWordShift | at;
  return page.data() + at;
}

// --- Queries ---------------------------------------------------------------

std::int32_t JsonDocument::NodeCount() const { return static_cast<std::int32_t>(nodes_.size()); }

JsonNode JsonDocument::NodeAt(std::int32_t index) const {
  JsonNode result;
  if (index < 1 || index > NodeCount()) return result;
  const Node& node = nodes_[static_cast<std::size_t>(index - 1)];
  char scratch[16];
  result.name = NameOf(node, scratch);
  result.value = ValueOf(static_cast<std::uint32_t>(index - 1));
  result.depth = DepthOf(node.depth);
  result.type = TypeOf(node.flags);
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
// containers. A depth-first search over the children named by each
// component, in document order, therefore meets the same first node.
std::int32_t JsonDocument::Resolve(std::string_view path) const {
  if (nodes_.size() == 0) return 0;
  if (path.empty()) return 1;
  const PathComponents components(path);
  const std::size_t count = components.size();
  if (count == 0 || !(nodes_[0].flags & (kOpen | kClosed))) return 0;
  if (count <= 16) {
    std::array<std::string_view, 16> list;
    for (std::size_t i = 0; i < count; ++i) list[i] = components[i];
    return Search(0, list.data(), count);
  }
  std::vector<std::string_view> list(count);
  for (std::size_t i = 0; i < count; ++i) list[i] = components[i];
  return Search(0, list.data(), count);
}

// Where the search stands in one container's children for one name.
// Trivial, so that the search's frames cost nothing to set up: start from {0, 0, 0}.
struct JsonDocument::Cursor {
  std::uint64_t cursor;  // next list position, table slot or node
  std::uint32_t key;
  std::uint8_t phase;    // 0 start, 1 table probes, 2 list, 3 walk, 4 done, 5 a name's chain
};

// An element by number: elements are numbered consecutively from the first one's number.
std::int64_t JsonDocument::FindElement(std::uint32_t container, std::string_view wanted) const {
  const std::int64_t number = ElementNumber(wanted);
  if (number < 0) return -1;
  const std::uint32_t first = container + 1;
  const std::uint32_t end = NextSibling(container);
  if (first >= end) return -1;
  const std::int64_t firstNumber = nodes_[first].name;
  if (number < firstNumber) return -1;
  const Node& node = nodes_[container];
  const auto check = [&](std::int64_t at) -> std::int64_t {
    return at < end && static_cast<std::int64_t>(nodes_[static_cast<std::size_t>(at)].name) == number ? at : -1;
  };
  if (AllScalar(node)) return check(first + (number - firstNumber));
  const std::uint32_t* list = ListOf(node);
  if (list == nullptr) {
    // Children are numbered consecutively, so when those before the wanted
    // one are scalars it stands at its number's distance; a node there at
    // the children's depth is a child (deeper ones are not).
    const std::int64_t guess = first + (number - firstNumber);
    if (guess < end && DepthOf(nodes_[static_cast<std::size_t>(guess)].depth) == DepthOf(nodes_[first].depth) &&
        check(guess) >= 0) {
      return guess;
    }
  }
  if (list != nullptr) {
    const std::uint32_t size = list[0];
    const std::uint32_t* entries = list + 2;
    if (list[1] != 0) {
      const std::int64_t position = number - firstNumber;
      return position < size ? check(entries[position]) : -1;
    }
    // Container children only: the scalars between two of them are consecutive nodes.
    const std::uint32_t* after = std::upper_bound(entries, entries + size, number, [&](std::int64_t n, std::uint32_t e) {
      return n < static_cast<std::int64_t>(nodes_[e].name);
    });
    if (after == entries) return check(first + (number - firstNumber));
    const std::uint32_t previous = after[-1];
    const std::int64_t previousNumber = nodes_[previous].name;
    if (previousNumber == number) return previous;
    const std::int64_t at = NextSibling(previous) + (number - previousNumber - 1);
    if (after != entries + size && at >= after[0]) return -1;
    return check(at);
  }
  for (std::uint32_t child = first; child < end; child = NextSibling(child)) {
    const std::int64_t n = nodes_[child].name;
    if (n == number) return child;
    if (n > number) break;
  }
  return -1;
}

std::int64_t JsonDocument::NextNamed(std::uint32_t container, std::string_view wanted, Cursor& cursor) const {
  const Node& node = nodes_[container];
  if (node.flags & kArrayKind) {
    if (cursor.phase != 0) return -1;
    cursor.phase = 4;
    return FindElement(container, wanted);
  }
  const std::uint32_t* list = ListOf(node);
  if (cursor.phase == 0) {
    if (list != nullptr && list[1] != 0) {
      cursor.cursor = HashName(wanted) & list[1];
      cursor.phase = 1;
    } else if (list != nullptr) {
      cursor.cursor = 0;
      cursor.key = NameKey(wanted);
      cursor.phase = 2;
    } else {
      cursor.cursor = container + 1;
      cursor.phase = 3;
    }
  }
  if (cursor.phase == 1) {
    // The name's slot gives its first member; the chain gives the others.
    const std::uint32_t mask = list[1];
    const std::uint32_t* entries = list + 2;
    const std::uint32_t* table = entries + 2 * static_cast<std::size_t>(list[0]);
    while (table[cursor.cursor] != 0) {
      const std::uint32_t position = table[cursor.cursor] - 1;
      cursor.cursor = (cursor.cursor + 1) & mask;
      if (NameEquals(nodes_[entries[2 * position]], wanted)) {
        cursor.cursor = entries[2 * position + 1];
        cursor.phase = 5;
        return entries[2 * position];
      }
    }
    cursor.phase = 4;
    return -1;
  }
  if (cursor.phase == 5) {
    if (cursor.cursor == 0) {
      cursor.phase = 4;
      return -1;
    }
    const std::uint32_t* entries = list + 2;
    const auto position = static_cast<std::uint32_t>(cursor.cursor - 1);
    cursor.cursor = entries[2 * position + 1];
    return entries[2 * position];
  }
  if (cursor.phase == 2) {
    const std::uint32_t size = list[0];
    const std::uint32_t* entries = list + 2;
    for (; cursor.cursor < size; ++cursor.cursor) {
      if (entries[2 * cursor.cursor + 1] != cursor.key) continue;
      const std::uint32_t child = entries[2 * cursor.cursor];
      if (NameEquals(nodes_[child], wanted)) {
        ++cursor.cursor;
        return child;
      }
    }
    cursor.phase = 4;
    return -1;
  }
  if (cursor.phase == 3) {
    const std::uint32_t end = NextSibling(container);
    while (cursor.cursor < end) {
      const auto child = static_cast<std::uint32_t>(cursor.cursor);
      cursor.cursor = NextSibling(child);
      if (NameEquals(nodes_[child], wanted)) return child;
    }
    cursor.phase = 4;
  }
  return -1;
}

std::int32_t JsonDocument::Search(std::uint32_t start, const std::string_view* components, std::size_t count) const {
  struct Frame {
    std::uint32_t container;
    std::uint32_t component;
    Cursor cursor;
  };
  SmallStack<Frame, 16> frames;
  frames.push_back(Frame{start, 0, Cursor{0, 0, 0}});

  while (!frames.empty()) {
    Frame& frame = frames.back();
    const std::int64_t found = NextNamed(frame.container, components[frame.component], frame.cursor);
    if (found < 0) {
      frames.pop_back();
      continue;
    }
    const std::uint32_t next = frame.component + 1;
    if (next == count) return static_cast<std::int32_t>(found + 1);
    if (nodes_[static_cast<std::size_t>(found)].flags & (kOpen | kClosed)) {
      frames.push_back(Frame{static_cast<std::uint32_t>(found), next, Cursor{0, 0, 0}});
    }
  }
  return 0;
}

std::uint32_t JsonDocument::ChildOnTheWay(std::uint32_t at, std::uint32_t target) const {
  const Node& node = nodes_[at];
  if (!(node.flags & (kOpen | kClosed))) return kNoNode;
  const std::uint32_t end = NextSibling(at);
  if (target <= at || target >= end) return kNoNode;
  if (AllScalar(node) || DepthOf(nodes_[target].depth) == DepthOf(nodes_[at + 1].depth)) return target;  // a child itself
  if (const std::uint32_t* list = ListOf(node)) {
    // Children are in document order and a subtree's nodes follow its node
    // directly: the child holding the target is the last one not after it.
    const std::uint32_t size = list[0];
    const bool object = !(node.flags & kArrayKind);
    const std::size_t stride = object ? 2 : 1;
    const std::uint32_t* entries = list + 2;
    std::size_t low = 0;
    std::size_t high = size;  // entries[< low] <= target < entries[>= high]
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (entries[middle * stride] <= target) low = middle + 1;
      else high = middle;
    }
    if (low == 0) return target;  // before the first listed child: a scalar child
    const std::uint32_t child = entries[(low - 1) * stride];
    if (object || list[1] != 0) return child;
    return target < NextSibling(child) ? child : target;
  }
  for (std::uint32_t child = at + 1; child < end;) {
    const std::uint32_t next = NextSibling(child);
    if (target < next) return child;
    child = next;
  }
  return kNoNode;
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
    const std::uint32_t child = ChildOnTheWay(at, target);
    if (child == kNoNode) return anchor;  // every node is a child: not met
    if (alone) {
      // The only child the search can take for this name?
      char scratch[16];
      const std::string_view name = NameOf(nodes_[child], scratch);
      Cursor cursor{0, 0, 0};
      const std::int64_t first = NextNamed(at, name, cursor);
      alone = first == static_cast<std::int64_t>(child) && NextNamed(at, name, cursor) < 0;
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
    if (!(nodes_[target].flags & (kOpen | kClosed))) return 0;
    std::array<std::string_view, 16> inlineList;
    std::vector<std::string_view> heapList;
    std::string_view* list = inlineList.data();
    if (relativeCount > inlineList.size()) {
      heapList.resize(relativeCount);
      list = heapList.data();
    }
    for (std::size_t i = 0; i < relativeCount; ++i) list[i] = relative[i];
    return Search(target, list, relativeCount);
  }

  // The chain's names (element names spelled out), then the relative path.
  std::vector<std::string> names;
  for (std::uint32_t at = 0; at != target;) {
    at = ChildOnTheWay(at, target);
    if (at == kNoNode) return 0;
    char scratch[16];
    names.emplace_back(NameOf(nodes_[at], scratch));
  }
  std::vector<std::string_view> components(names.begin(), names.end());
  for (std::size_t i = 0; i < relativeCount; ++i) components.push_back(relative[i]);
  return Search(0, components.data(), components.size());
}

std::string_view JsonDocument::FindView(std::string_view path, JsonNodeType* type, std::int32_t* index) const {
  return Unpacked(FoundAt(Resolve(path)), type, index);
}

std::string_view JsonDocument::FindViewFrom(std::int32_t nodeIndex, std::string_view relativePath, JsonNodeType* type,
                                            std::int32_t* index) const {
  return FindViewFrom(AnchorAt(nodeIndex), relativePath, type, index);
}

std::string_view JsonDocument::FindViewFrom(const JsonAnchor& anchor, std::string_view relativePath, JsonNodeType* type,
                                            std::int32_t* index) const {
  return Unpacked(FoundAt(ResolveFrom(anchor, relativePath)), type, index);
}

std::string_view JsonDocument::Unpacked(const Found& found, JsonNodeType* type, std::int32_t* index) {
  if (type) *type = found.type;
  if (index) *index = found.index;
  return found.value;
}

JsonDocument::Found JsonDocument::FoundAt(std::int32_t index) const {
  if (index == 0) return Found{};
  const auto node = static_cast<std::uint32_t>(index - 1);
  return Found{ValueOf(node), TypeOf(nodes_[node].flags), index};
}

void JsonDocument::FindViewsFrom(const JsonAnchor& anchor, const std::string_view* relativePaths, std::size_t count,
                                 Found* found) const {
  const auto answer = [&](std::size_t k, std::int32_t at) { found[k] = FoundAt(at); };
  // The walk covers a closed object reached without a duplicate key, and
  // paths of at most a few components; anything else is looked up alone.
  constexpr std::size_t kMostPaths = 32;
  constexpr std::size_t kMostComponents = 8;
  const bool walk = count <= kMostPaths && anchor.alone_ && anchor.node_ >= 1 && anchor.node_ <= NodeCount() &&
                    (nodes_[static_cast<std::size_t>(anchor.node_ - 1)].flags & (kClosed | kArrayKind)) == kClosed;
  if (!walk) {
    for (std::size_t k = 0; k < count; ++k) answer(k, ResolveFrom(anchor, relativePaths[k]));
    return;
  }
  const auto target = static_cast<std::uint32_t>(anchor.node_ - 1);
  // Each path's components; a path that needs the look-up of its own is
  // answered at once and takes no part in the walk.
  std::array<std::array<std::string_view, kMostComponents>, kMostPaths> components;
  std::array<std::uint8_t, kMostPaths> sizes{};
  std::size_t pending = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const PathComponents parts(relativePaths[k]);
    if (parts.size() == 0 || parts.size() > kMostComponents) {
      answer(k, ResolveFrom(anchor, relativePaths[k]));
      continue;
    }
    for (std::size_t c = 0; c < parts.size(); ++c) components[k][c] = parts[c];
    sizes[k] = static_cast<std::uint8_t>(parts.size());
    found[k] = Found{};
    ++pending;
  }
  // The members in document order: for each path, the first member of its
  // first name below which the rest of the path is found, as the search
  // from the object takes them.
  const std::uint32_t end = NextSibling(target);
  for (std::uint32_t child = target + 1; child < end && pending > 0; child = NextSibling(child)) {
    const Node& node = nodes_[child];
    // A key's text is read once for all paths; a member named by its
    // position (a tolerant reading of a broken object) is compared as such.
    const bool element = (node.flags & kElement) != 0;
    const std::string_view name = element ? std::string_view() : TextAt(node.name);
    for (std::size_t k = 0; k < count; ++k) {
      if (sizes[k] == 0) continue;
      if (element ? !NameEquals(node, components[k][0]) : components[k][0] != name) continue;
      std::int32_t at = 0;
      if (sizes[k] == 1) {
        at = static_cast<std::int32_t>(child + 1);
      } else if (node.flags & (kOpen | kClosed)) {
        at = Search(child, components[k].data() + 1, sizes[k] - std::size_t{1});
      }
      if (at == 0) continue;
      answer(k, at);
      sizes[k] = 0;
      --pending;
    }
  }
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

std::string JsonDocument::FindExact(std::string_view path, JsonNodeType* type, std::int32_t* index) const {
  return GetText(path, type, index, false);
}

// --- Loading ---------------------------------------------------------------

bool JsonDocument::LoadText(std::string_view text) { return LoadBytes(text); }

bool JsonDocument::LoadBytes(std::string_view bytes) {
  Clear();
  // The stored text is the input itself (tokens are moved together in
  // place), so its final size is known.
  Reserve(bytes.size());
  FeedBytes(bytes);
  return NodeCount() > 1;
}

void JsonDocument::FeedText(std::string_view text) { FeedBytes(text); }

void JsonDocument::Reserve(std::size_t bytes) {
  if (text_.size() < kConstants.size()) text_.assign(kConstants);  // after a move
  const std::size_t wanted = text_.size() + std::min(bytes, kMaxBytes - bytesRead_);
  if (wanted <= text_.capacity()) return;
  text_.reserve(wanted);
  // Written once from start to end: a catalogue's text is megabytes.
  AdviseLargePages(text_.data() + text_.size(), text_.capacity() - text_.size());
}

void JsonDocument::Clear() {
  escaped_ = false;
  commaMark_ = 0;
  depth_ = 0;
  top_ = kNoNode;
  lastChild_ = kNoNode;
  tokenState_ = NoState;
  TokenReset();
  nodes_.clear();
  sides_.clear();
  words_.clear();
  wordPage_ = kNoNode;
  leftovers_.clear();
  bigLeftovers_.clear();
  summaries_.clear();
  smallSummaries_.clear();
  largeSummaries_.clear();
  longTexts_.clear();
  if (text_.size() < kConstants.size()) text_.assign(kConstants);  // after a move
  text_.resize(kConstants.size());
  bytesRead_ = 0;
}

JsonDocument::ParserState JsonDocument::State() const {
  if (tokenState_ != NoState) return static_cast<ParserState>(tokenState_);
  if (top_ == kNoNode) return NoState;
  return (nodes_[top_].flags & kArrayKind) ? InArray : InObject;
}

std::size_t JsonDocument::FeedBytes(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), kMaxBytes - bytesRead_);
  if (n == 0) return 0;
  base_ = static_cast<std::uint32_t>(text_.size());
  text_.append(bytes.data(), n);
  // Parse the stored copy: the caller's bytes may even be a view into this
  // document.
  data_ = text_.data() + base_;
  size_ = n;
  std::size_t pos = 0;
  while (pos < n) {
    switch (State()) {
      case NoState: {
        // Outside any container only an opening brace or bracket counts.
        while (pos < n && data_[pos] != '{' && data_[pos] != '[') ++pos;
        if (pos == n) break;
        StartTree(data_[pos]);
        ++pos;
        break;
      }
      case InObject: pos = OnObjectByte(pos); break;
      case InArray: pos = OnArrayByte(pos); break;
      case InKey: pos = OnKeyByte(pos); break;
      case AfterKey: pos = OnColonByte(pos); break;
      case ValueStart: pos = OnValueByte(pos); break;
      case InString: pos = OnStringByte(pos); break;
      case InBareValue: pos = OnBareValueByte(pos); break;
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
    base_ = static_cast<std::uint32_t>(kConstants.size());
    data_ = text_.data() + base_;
  }
  nodes_.clear();
  sides_.clear();
  words_.clear();
  wordPage_ = kNoNode;
  longTexts_.clear();
  summaries_.clear();
  smallSummaries_.clear();
  largeSummaries_.clear();
  // The counters left behind at each depth stay: they count on in this tree.

  const ParserState kind = byte == '{' ? InObject : InArray;
  Node root{kRootNameText, 0, 0, 0};
  nodes_.push_back(root);
  depth_ = 2;
  top_ = kNoNode;
  OpenContainer(0, kind);
}

// --- Parser stack ------------------------------------------------------------
//
// The open containers form a stack threaded through their nodes (an open
// container's value slot names the enclosing one); the state above the
// innermost container, if any, is tokenState_ and belongs to the last node.
// Element numbers and member counts are not kept per container: the next
// element's number follows the last child's, and a container counts its
// children when it closes. Only a count left behind at a depth by a
// container closed with the other bracket is stored (it goes on counting
// for the next container at that depth).

// At most one of the two counters of a depth is ever non-zero (a close
// clears the counter of its bracket's kind or sets one after clearing the
// other), so one slot with the kind holds both.
inline const std::uint16_t* JsonDocument::LeftoverSlot(std::int32_t depth) const {
  const auto slot = static_cast<std::size_t>(depth);
  const std::size_t page = slot >> kLeftoverShift;
  if (page >= leftovers_.size() || leftovers_[page].empty()) return nullptr;
  return &leftovers_[page][slot & ((std::size_t{1} << kLeftoverShift) - 1)];
}

inline std::uint16_t* JsonDocument::LeftoverSlot(std::int32_t depth) {
  return const_cast<std::uint16_t*>(std::as_const(*this).LeftoverSlot(depth));
}

std::uint32_t JsonDocument::LeftoverCount(bool array, std::int32_t depth) const {
  const std::uint16_t* const at = LeftoverSlot(depth);
  if (at == nullptr) return 0;
  const std::uint16_t word = *at;
  if (word == 0 || ((word & kLeftoverObject) != 0) == array) return 0;
  const std::uint32_t count = word & ~kLeftoverObject;
  if (count != kLeftoverBig) return count;
  const auto found = bigLeftovers_.find(static_cast<std::uint32_t>(depth));
  return found != bigLeftovers_.end() ? found->second : 0;
}

void JsonDocument::SetLeftoverCount(bool array, std::int32_t depth, std::uint32_t count) {
  const auto slot = static_cast<std::size_t>(depth);
  const std::size_t page = slot >> kLeftoverShift;
  if (count == 0) {
    // Clears this kind's counter only; the other kind's stays.
    std::uint16_t* const at = LeftoverSlot(depth);
    if (at == nullptr) return;
    std::uint16_t& word = *at;
    if (word == 0 || ((word & kLeftoverObject) != 0) == array) return;
    if ((word & ~kLeftoverObject) == kLeftoverBig) bigLeftovers_.erase(static_cast<std::uint32_t>(slot));
    word = 0;
    return;
  }
  if (page >= leftovers_.size()) leftovers_.resize(page + 1);
  if (leftovers_[page].empty()) leftovers_[page].assign(std::size_t{1} << kLeftoverShift, 0);
  std::uint16_t& word = *LeftoverSlot(depth);
  const std::uint16_t kind = array ? 0 : kLeftoverObject;
  if (count < kLeftoverBig) {
    if ((word & ~kLeftoverObject) == kLeftoverBig) bigLeftovers_.erase(static_cast<std::uint32_t>(slot));
    word = static_cast<std::uint16_t>(kind | count);
  } else {
    bigLeftovers_[static_cast<std::uint32_t>(slot)] = count;
    word = static_cast<std::uint16_t>(kind | kLeftoverBig);
  }
}

// The position of the next element of the open array: one past the last
// element's, or for the first, the count a mismatched close left at this depth.
inline std::uint32_t JsonDocument::NextElementNumber() const {
  return lastChild_ != kNoNode ? nodes_[lastChild_].name + 1 : LeftoverCount(true, depth_);
}

void JsonDocument::PushState(ParserState state) {
  const bool inArray = (nodes_[top_].flags & kArrayKind) != 0;
  Node node{kEmptyText, kEmptyText, depth_, 0};
  if (inArray && (state == ValueStart || state == InObject)) {
    // A new array element, named by its position.
    node.flags = kElement;
    node.name = NextElementNumber();
    if (state == InObject) {
      // An object as array element is an object from its start; it keeps
      // the element depth, its members go one deeper.
      node.flags = WithType(node.flags, JsonNodeType::Object);
    }
  } else if (state == ValueStart) {
    node.flags = kNameless;  // an object's empty value before "]"
  }
  TokenReset();
  nodes_.push_back(node);
  const auto index = static_cast<std::uint32_t>(nodes_.size() - 1);
  lastChild_ = index;
  if (state == InObject) {
    ++depth_;
    OpenContainer(index, InObject);
  } else {
    tokenState_ = state;
  }
}

void JsonDocument::OpenContainer(std::uint32_t index, ParserState kind) {
  Node& node = nodes_[index];
  node.flags = static_cast<std::uint8_t>(node.flags | kOpen | (kind == InArray ? kArrayKind : 0));
  node.value = top_;
  top_ = index;
  lastChild_ = kNoNode;
  tokenState_ = NoState;
}

std::uint32_t JsonDocument::Summary(bool object, std::uint32_t count) {
  const std::size_t slot = 2 * static_cast<std::size_t>(count) + (object ? 1 : 0);
  constexpr std::size_t kSmall = 2 * 1024;
  std::uint32_t* known = nullptr;
  if (slot < kSmall) {
    if (smallSummaries_.empty()) smallSummaries_.assign(kSmall, 0);
    known = &smallSummaries_[slot];
  } else {
    for (const auto& [key, offset] : largeSummaries_) {
      if (key == slot) return offset;
    }
  }
  if (known != nullptr && *known != 0) return *known;
  char summary[32];
  char* p = summary + 1;
  *p++ = object ? '{' : '[';
  *p++ = ' ';
  p = std::to_chars(p, p + 12, count).ptr;
  *p++ = ' ';
  *p++ = object ? '}' : ']';
  summary[0] = static_cast<char>(p - summary - 1);
  const auto offset = static_cast<std::uint32_t>(summaries_.size() + 1);
  summaries_.append(summary, static_cast<std::size_t>(p - summary));
  if (known != nullptr) {
    *known = offset;
  } else {
    largeSummaries_.emplace_back(slot, offset);
  }
  return offset;
}

void JsonDocument::CloseContainer(bool asObject) {
  const std::uint32_t x = top_;
  const std::int32_t d = depth_;
  const std::uint8_t flags = nodes_[x].flags;
  const std::uint32_t parent = nodes_[x].value;
  const bool isArray = (flags & kArrayKind) != 0;
  const auto end = static_cast<std::uint32_t>(nodes_.size());

  // Count the children (all closed now), once to size the list.
  std::uint32_t children = 0;
  std::uint32_t containers = 0;
  std::uint32_t nameless = 0;
  for (std::uint32_t child = x + 1; child < end;) {
    const Node& node = nodes_[child];
    ++children;
    if (node.flags & kClosed) {
      ++containers;
      child = ClosedEnd(node);
    } else {
      nameless += (node.flags & kNameless) ? 1 : 0;
      ++child;
    }
  }

  // The count shown: the counter of the closing bracket's kind at this depth.
  const std::uint32_t own = isArray ? children : children - nameless;
  std::uint16_t* const slot = LeftoverSlot(d);
  const bool noLeftover = slot == nullptr || *slot == 0;
  const std::uint32_t live = (noLeftover ? 0 : LeftoverCount(isArray, d)) + own;
  std::uint32_t count = 0;
  if (noLeftover) {
    // Nothing counts on at this depth (every well-formed document): a
    // matching close shows its own count, a mismatched one leaves it behind
    // (in place when its page is there: an empty slot has no large counter).
    if (isArray == !asObject) {
      count = live;
    } else if (slot != nullptr && live < kLeftoverBig) {
      *slot = static_cast<std::uint16_t>((isArray ? 0 : kLeftoverObject) | live);
    } else if (live != 0) {
      SetLeftoverCount(isArray, d, live);
    }
  } else if (isArray == !asObject) {
    count = live;
    SetLeftoverCount(isArray, d, 0);
  } else {
    count = LeftoverCount(!isArray, d);
    SetLeftoverCount(!isArray, d, 0);
    SetLeftoverCount(isArray, d, live);
  }

  // Most containers show a count of at most one and get no list: their
  // node alone says all (see kSideless), and the close ends here.
  const bool hasList = isArray ? containers != 0 && children >= kArrayListMin : children >= kObjectListMin;
  Node& node = nodes_[x];
  std::int32_t depthBits = d - 1;
  if (count <= 1 && !hasList && !(count == 1 && isArray && containers == 0)) {
    node.value = end | kSideless;
    if (count == 1) depthBits |= kCountOne;
  } else {
    node.value = AddSide(x, end, children, containers, count, asObject);
  }
  node.flags = WithType(static_cast<std::uint8_t>((flags & ~kOpen) | kClosed), asObject ? JsonNodeType::Object : JsonNodeType::Array);
  node.depth = depthBits;
  depth_ = d - 1;
  top_ = parent;
  lastChild_ = x;
  tokenState_ = NoState;
}

// A closed container's side: its summary, the end of its subtree and, for
// an object of several members or an array of many with containers among
// them, its child list (in a second slot). Answers the side's index.
std::uint32_t JsonDocument::AddSide(std::uint32_t x, std::uint32_t end, std::uint32_t children, std::uint32_t containers,
                                    std::uint32_t count, bool asObject) {
  const bool isArray = (nodes_[x].flags & kArrayKind) != 0;
  const auto side = static_cast<std::uint32_t>(sides_.size());
  std::uint32_t summary = Summary(asObject, count);
  std::uint32_t endWord = end;
  std::uint32_t handle = 0;
  if (!isArray && children >= kObjectListMin) {
    // Members with their name keys, then (for a large object) the name table.
    std::uint32_t mask = 0;
    if (children > kTableThreshold) {
      std::uint32_t capacity = 64;
      while (capacity < static_cast<std::uint64_t>(children) * 2) capacity *= 2;
      mask = capacity - 1;
    }
    std::uint32_t* block = Allocate(2 + 2 * children + (mask != 0 ? mask + 1 : 0), &handle);
    block[0] = children;
    block[1] = mask;
    std::uint32_t* entries = block + 2;
    char scratch[16];
    std::uint32_t position = 0;
    for (std::uint32_t child = x + 1; child < end; child = NextSibling(child), ++position) {
      entries[2 * position] = child;
      entries[2 * position + 1] = NameKey(NameOf(nodes_[child], scratch));
    }
    if (mask != 0) {
      // One slot per distinct name, holding its first member; the members
      // of one name are chained in document order through the entries'
      // second word (position + 1, 0 at the end), so that many equal
      // names cost no long probe runs. Going backwards, each member
      // becomes the head of its name's chain.
      std::uint32_t* table = entries + 2 * static_cast<std::size_t>(children);
      std::fill(table, table + mask + 1, 0u);
      for (position = children; position-- > 0;) {
        const Node& member = nodes_[entries[2 * position]];
        const std::string_view name = NameOf(member, scratch);
        std::size_t slot = HashName(name) & mask;
        std::uint32_t next = 0;
        while (table[slot] != 0) {
          if (NameEquals(nodes_[entries[2 * (table[slot] - 1)]], name)) {
            next = table[slot];
            break;
          }
          slot = (slot + 1) & mask;
        }
        entries[2 * position + 1] = next;
        table[slot] = position + 1;
      }
    }
    summary |= kHasList;
  } else if (isArray && containers == 0) {
    endWord |= kAllScalar;
  } else if (isArray && children >= kArrayListMin) {
    const bool dense = containers == children;
    std::uint32_t* block = Allocate(2 + containers, &handle);
    block[0] = containers;
    block[1] = dense ? 1 : 0;
    std::uint32_t position = 0;
    for (std::uint32_t child = x + 1; child < end; child = NextSibling(child)) {
      if (nodes_[child].flags & kClosed) block[2 + position++] = child;
    }
    summary |= kHasList;
  }
  sides_.push_back(Side{summary, endWord});
  if (summary & kHasList) sides_.push_back(Side{handle, 0});
  return side;
}

// --- Token collection ----------------------------------------------------------

void JsonDocument::TokenReset() {
  tokenStart_ = 0;
  tokenEnd_ = 0;
}

void JsonDocument::TokenStart(std::uint32_t at) {
  tokenStart_ = at;
  tokenEnd_ = at;
}

void JsonDocument::TokenAppend(std::uint32_t at, std::size_t length) {
  if (length == 0) return;
  // A skipped byte broke the run: move the new bytes up to the token's end.
  // Only bytes already read lie between, and no other text is stored there.
  if (at != tokenEnd_) std::memmove(&text_[tokenEnd_], text_.data() + at, length);
  tokenEnd_ += static_cast<std::uint32_t>(length);
}

std::uint32_t JsonDocument::TokenFinish() {
  // The byte before the token (its quote, or a byte read before a bare
  // token) is free: it takes the length.
  const std::uint32_t length = tokenEnd_ - tokenStart_;
  text_[tokenStart_ - 1] = static_cast<char>(std::min<std::uint32_t>(length, 255));
  if (length >= 255) longTexts_.emplace_back(tokenStart_, length);
  return tokenStart_;
}

// --- Byte handlers ---------------------------------------------------------------

void JsonDocument::ObjectByte(char byte, std::uint32_t at) {
  if (byte == '"') {
    PushState(InKey);
    TokenStart(at + 1);
  } else if (byte == '}') {
    CloseContainer(true);
  }
  // Anything else between members is skipped, commas and whitespace included.
}

std::size_t JsonDocument::OnObjectByte(std::size_t pos) {
  while (pos < size_ && data_[pos] != '"' && data_[pos] != '}') ++pos;
  if (pos == size_) return pos;
  ObjectByte(data_[pos], base_ + static_cast<std::uint32_t>(pos));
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
    TokenAppend(base_ + static_cast<std::uint32_t>(pos), end - pos);
    if (end == size_) return end;
    if (data_[end] == '"') {
      nodes_[nodes_.size() - 1].name = TokenFinish();
      tokenState_ = AfterKey;
      return end + 1;
    }
    pos = end + 1;  // a line break inside a key is dropped
  }
  return pos;
}

std::size_t JsonDocument::OnColonByte(std::size_t pos) {
  const void* colon = std::memchr(data_ + pos, ':', size_ - pos);
  if (!colon) return size_;
  tokenState_ = ValueStart;
  return static_cast<std::size_t>(static_cast<const char*>(colon) - data_) + 1;
}

void JsonDocument::ValueByte(char byte, std::uint32_t at) {
  switch (byte) {
    case ' ':
    case '\t':
    case '\n':
    case '\r': return;
    case '{':
    case '[': {
      // The member or element node becomes the container.
      TokenReset();
      ++depth_;
      OpenContainer(static_cast<std::uint32_t>(nodes_.size() - 1), byte == '{' ? InObject : InArray);
      return;
    }
    case '"':
      TokenStart(at + 1);
      tokenState_ = InString;
      return;
    case ',':
    case ']':
    case '}': {
      // Nothing between the separator and this byte: an empty value.
      Node& node = nodes_[nodes_.size() - 1];
      node.flags = WithType(node.flags, JsonNodeType::Null);
      node.value = kEmptyText;
      tokenState_ = NoState;
      if (byte == '}') ObjectByte('}', 0);
      return;
    }
    default:
      TokenStart(at);
      TokenAppend(at, 1);
      tokenState_ = InBareValue;
      return;
  }
}

std::size_t JsonDocument::OnValueByte(std::size_t pos) {
  while (pos < size_ && IsWhitespace(data_[pos])) ++pos;
  if (pos == size_) return pos;
  ValueByte(data_[pos], base_ + static_cast<std::uint32_t>(pos));
  return pos + 1;
}

std::size_t JsonDocument::OnStringByte(std::size_t pos) {
  while (pos < size_) {
    const std::size_t run = ScanStringRun(data_ + pos, size_ - pos);
    if (run > 0) {
      TokenAppend(base_ + static_cast<std::uint32_t>(pos), run);
      escaped_ = false;
      pos += run;
      if (pos == size_) return pos;
    }
    const char c = data_[pos];
    if (c == '"' && !escaped_) {
      Node& node = nodes_[nodes_.size() - 1];
      node.value = TokenFinish();
      node.flags = WithType(node.flags, JsonNodeType::String);
      tokenState_ = NoState;
      return pos + 1;
    }
    if (c == '\r' || c == '\n') {
      ++pos;  // dropped; the escape state stays as it was
      continue;
    }
    TokenAppend(base_ + static_cast<std::uint32_t>(pos), 1);
    escaped_ = c == '\\' ? !escaped_ : false;
    ++pos;
  }
  return pos;
}

std::size_t JsonDocument::OnBareValueByte(std::size_t pos) {
  while (pos < size_) {
    std::size_t end = pos;
    while (end < size_ && kBare.cls[static_cast<unsigned char>(data_[end])] == kPlain) ++end;
    TokenAppend(base_ + static_cast<std::uint32_t>(pos), end - pos);
    if (end == size_) return end;
    const char c = data_[end];
    if (kBare.cls[static_cast<unsigned char>(c)] == kBareSkip) {
      pos = end + 1;
      continue;
    }
    const std::uint32_t token = TokenFinish();
    Node& node = nodes_[nodes_.size() - 1];
    node.value = token;
    node.flags = WithType(node.flags, ClassifyBareToken(TextAt(token)));
    tokenState_ = NoState;
    if (c == '}') {
      ObjectByte('}', 0);
    } else if (c == ']') {
      ArrayByte(']');
    } else if (nodes_[top_].flags & kArrayKind) {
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

// Stays here while the state is "in an array": the structural bytes of
// nested arrays (deep input is made of little else) go without a return to
// the byte dispatch.
std::size_t JsonDocument::OnArrayByte(std::size_t pos) {
  while (pos < size_) {
    const char c = data_[pos];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r': ++pos; continue;
      case '[': pos = OpenArrays(pos); continue;
      case ',': ArrayByte(','); ++pos; continue;
      case ']': ArrayByte(']'); break;
      case '}': CloseWithBrace(); break;
      case '{': ArrayByte('{'); return pos + 1;
      default:
        PushState(ValueStart);
        ValueByte(c, base_ + static_cast<std::uint32_t>(pos));
        return pos + 1;
    }
    // A container closed: go on while the enclosing one is an array.
    ++pos;
    if (top_ == kNoNode || !(nodes_[top_].flags & kArrayKind)) return pos;
  }
  return pos;
}

// Each "[" of the run opens an array as the next element of the one before
// (what PushState(ValueStart) and ValueByte('[') do), written page by page.
std::size_t JsonDocument::OpenArrays(std::size_t pos) {
  std::size_t end = pos + 1;
  while (end < size_ && data_[end] == '[') ++end;
  std::uint32_t name = NextElementNumber();
  std::uint32_t parent = top_;
  std::int32_t depth = depth_;
  auto index = static_cast<std::uint32_t>(nodes_.size());
  constexpr auto kFlags = static_cast<std::uint8_t>(kElement | kOpen | kArrayKind);
  for (std::size_t left = end - pos; left > 0;) {
    std::size_t room = 0;
    Node* out = nodes_.Room(&room);
    const std::size_t count = std::min(room, left);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = Node{name, parent, depth++, kFlags};
      parent = index++;
      // The next array is the first element at its depth: it is numbered
      // from the count left there, if any (none in a document without
      // mismatched closes).
      name = leftovers_.empty() ? 0 : LeftoverCount(true, depth);
    }
    nodes_.Commit(count);
    left -= count;
  }
  TokenReset();
  top_ = parent;
  depth_ = depth;
  lastChild_ = kNoNode;
  tokenState_ = NoState;
  return end;
}

// "}" in an array: an empty element (what PushState(ValueStart) and
// ValueByte('}') make), then the array closes as an object.
void JsonDocument::CloseWithBrace() {
  const std::uint32_t name = NextElementNumber();
  nodes_.push_back(Node{name, kEmptyText, depth_, static_cast<std::uint8_t>(kElement | static_cast<std::uint8_t>(JsonNodeType::Null))});
  TokenReset();
  CloseContainer(true);
}

}  // namespace qlm
