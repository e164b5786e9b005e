#pragma once
// JsonDocument: a tolerant, single-pass JSON reader that turns a text into a
// flat list of nodes in document order and answers queries by path, such as
// offers[12].countries.isPurchasable or games.game[3].path.
//
// Tolerant, not validating: bytes that do not fit the parser's state are
// skipped and no input makes it fail. Values are kept as the raw text of
// their token; escapes and booleans are decoded only on request.
//
// Paths: components separated by "."; every "[" starts a new component, so
// a[2].b is the components a, [2], b. A component matches a node's name
// exactly (bytes and case): a member's key as written between its quotes,
// or an array element's "[n]". The answer to a path is the first node in
// document order whose chain of names from the root equals the path. The
// empty path names the root; a path without components (".") names nothing.
//
// Cost: each container gets its child index when it closes, so a lookup
// costs the same whatever the document's size (it grows only with the
// path's length and, for duplicate keys, with the number of earlier
// same-named members whose subtree lacks the rest of the path); inside a
// container that is still open, a lookup walks its children. Memory is
// linear in the input whatever the nesting (at most about 16 bytes per
// input byte), and nothing recurses.
//
// Ownership and threads: the document owns all texts. Functions returning
// std::string give a copy; functions returning std::string_view give a view
// into the document that stays valid until the document is next fed,
// loaded, cleared, assigned to or destroyed. A document is used on one
// thread at a time; const functions may run concurrently with each other.
//
// Limits: a document accepts at most kMaxBytes bytes between two Clear
// calls (LoadText/LoadBytes clear first); FeedBytes reads up to that limit.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qlm {

enum class JsonNodeType : std::int32_t { Raw = 0, Number = 1, String = 2, Boolean = 3, Object = 4, Array = 5, Null = 6 };

// One node: the root ("JSON"), an object member (its key) or an array
// element ("[n]"). value is the raw token text; a string's bytes between
// the quotes without carriage returns and line feeds; "{ n }" / "[ n ]" for
// a closed container. depth: root 1 (0 while open), children one more than
// their container.
struct JsonNode {
  std::string name;
  std::string value;
  std::int32_t depth = 0;
  JsonNodeType type = JsonNodeType::Raw;
};

class JsonDocument;

// A node to look up from (see JsonDocument::AnchorAt), carrying what the
// relative look-up has learnt about the node's chain. Valid as long as the
// node indices of the document that made it are.
class JsonAnchor {
 public:
  JsonAnchor() = default;
  // The node's 1-based index; 0 for no node.
  std::int32_t Node() const { return node_; }

 private:
  friend class JsonDocument;
  std::int32_t node_ = 0;
  bool alone_ = false;  // no other node shares the node's chain of names
};

class JsonDocument {
 public:
  // Bytes a document reads between two Clear calls (node indices and
  // element counters are 32-bit).
  static constexpr std::size_t kMaxBytes = 0x7FFFFFF0u;

  JsonDocument();
  ~JsonDocument();
  // Copies are deep: nodes, parser state and the pending token included.
  // A moved-from document is empty.
  JsonDocument(const JsonDocument& other);
  JsonDocument& operator=(const JsonDocument& other);
  JsonDocument(JsonDocument&& other) noexcept;
  JsonDocument& operator=(JsonDocument&& other) noexcept;

  // Number of nodes (the root included).
  std::int32_t NodeCount() const;
  // A copy of node `index` (1-based; node 1 is the root); outside
  // 1..NodeCount() an empty node (empty texts, depth 0, type Raw).
  JsonNode NodeAt(std::int32_t index) const;
  // Replaces `out` with copies of all nodes; answers NodeCount().
  std::int32_t CopyNodes(std::vector<JsonNode>& out) const;

  // The value at `path`, "" when missing. `type` and `index` (optional)
  // receive the node's type and 1-based index, both 0 when missing. With
  // `decode`: strings through UnescapeText, booleans "1"/"0", containers
  // their bare count, null "", numbers and raw tokens as stored.
  std::string GetText(std::string_view path, JsonNodeType* type = nullptr, std::int32_t* index = nullptr,
                      bool decode = false) const;
  // Number of members or elements of the object or array at `path`; 0 for
  // any other node and for a missing path.
  std::int32_t MemberCount(std::string_view path) const;

  // Clears, reads the whole text, and answers whether the document holds
  // more than the root (false for no JSON at all and for an empty {} or []).
  bool LoadText(std::string_view text);
  bool LoadBytes(std::string_view bytes);
  // Continues the parse with more bytes (a token may span pieces); answers
  // how many bytes were read (all of them unless kMaxBytes is reached).
  std::size_t FeedBytes(std::string_view bytes);
  void FeedText(std::string_view text);
  // Empties the document and the parser's state.
  void Clear();
  // Makes room for `bytes` more input bytes (at most kMaxBytes in all), so
  // that feeding a text of a known size in pieces stores it without copying
  // it again as it grows.
  void Reserve(std::size_t bytes);

  // The node whose chain of names equals the path, found by the names
  // recorded per level; answers the same as GetText without decoding.
  std::string FindExact(std::string_view path, JsonNodeType* type = nullptr, std::int32_t* index = nullptr) const;

  // Non-copying GetText without decoding: the same answer as a view (see
  // the ownership note above). For the catalogue parser's many field reads.
  std::string_view FindView(std::string_view path, JsonNodeType* type = nullptr, std::int32_t* index = nullptr) const;

  // FindView for the chain of names of node `nodeIndex` (1-based) followed
  // by the components of `relativePath`: the same answer as FindView with
  // that node's path and relativePath joined, without spelling the node's
  // path out. A relative path without components names the node's chain
  // itself; a node outside 1..NodeCount() gives "" (missing). When the node
  // is the only one the absolute look-up can meet on its chain (no
  // duplicate key on the way) the search runs inside its subtree only;
  // otherwise it searches from the root, because with duplicate keys the
  // first node on the path may lie under another node with the same chain.
  std::string_view FindViewFrom(std::int32_t nodeIndex, std::string_view relativePath, JsonNodeType* type = nullptr,
                                std::int32_t* index = nullptr) const;
  // The same, with the walk to the node and the duplicate check done once
  // for many look-ups from one node. An anchor for a node outside
  // 1..NodeCount() (or a default one) answers every look-up with "".
  JsonAnchor AnchorAt(std::int32_t nodeIndex) const;
  std::string_view FindViewFrom(const JsonAnchor& anchor, std::string_view relativePath, JsonNodeType* type = nullptr,
                                std::int32_t* index = nullptr) const;

  // What FindViewFrom answers for one relative path.
  struct Found {
    std::string_view value;
    JsonNodeType type = JsonNodeType::Raw;  // Raw when missing
    std::int32_t index = 0;                 // 1-based; 0 when missing
  };
  // FindViewFrom for many relative paths from one node: found[k] is what
  // FindViewFrom(anchor, relativePaths[k], ...) answers, for k below both
  // sizes. For an object the look-ups share one walk over its members
  // instead of a search each, which is what reading many fields of a
  // record costs least with.
  void FindViewsFrom(const JsonAnchor& anchor, const std::string_view* relativePaths, std::size_t count,
                     Found* found) const;

 private:
  // Parser state codes, as the byte handlers dispatch on them.
  enum ParserState : std::uint8_t { NoState = 0, InObject = 1, InArray = 2, InKey = 3, AfterKey = 4, ValueStart = 5, InString = 6, InBareValue = 7 };

  // One node in 13 bytes, so that a document stays small and linear in its
  // input whatever the nesting. Texts are offsets into text_ whose length
  // stands in the byte before them (see TextAt).
#pragma pack(push, 1)
  struct Node {
    std::uint32_t name;   // element number, or the key's text
    std::uint32_t value;  // the value's text; open container: the enclosing open container; closed: its first side slot
    std::int32_t depth;
    std::uint8_t flags;   // type (low three bits) and the k* flags in the source
  };
#pragma pack(pop)
  // What a closed container adds: its summary ("{ n }") in summaries_, the
  // end of its subtree, and (in a second slot) its child list when it has one.
  struct Side {
    std::uint32_t summary;
    std::uint32_t end;
  };
  struct Cursor;

  // A growable array in fixed pages: growing never copies, so the peak stays
  // at the size plus one page. The first page grows as a vector does, so that
  // small documents stay small. Appending is a store through a cursor: the
  // parser appends a node for nearly every structural byte.
  template <typename T, unsigned Shift>
  class Paged {
   public:
    static constexpr std::size_t kPage = std::size_t{1} << Shift;
    Paged() = default;
    Paged(const Paged& other) { CopyFrom(other); }
    Paged& operator=(const Paged& other) {
      if (this != &other) CopyFrom(other);
      return *this;
    }
    Paged(Paged&& other) noexcept { swap(other); }
    Paged& operator=(Paged&& other) noexcept {
      Paged(std::move(other)).swap(*this);
      return *this;
    }
    void swap(Paged& other) noexcept {
      pages_.swap(other.pages_);
      std::swap(next_, other.next_);
      std::swap(limit_, other.limit_);
      std::swap(size_, other.size_);
    }

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return pages_[i >> Shift][i & (kPage - 1)]; }
    const T& operator[](std::size_t i) const { return pages_[i >> Shift][i & (kPage - 1)]; }
    void push_back(const T& value) {
      if (next_ == limit_) Grow();
      *next_++ = value;
      ++size_;
    }
    // The free slots of the current page (at least one), for a run of
    // appends without a check per element: fill the first few, then Commit.
    T* Room(std::size_t* count) {
      if (next_ == limit_) Grow();
      *count = static_cast<std::size_t>(limit_ - next_);
      return next_;
    }
    void Commit(std::size_t count) {
      next_ += count;
      size_ += count;
    }
    void clear() {
      pages_.clear();
      next_ = limit_ = nullptr;
      size_ = 0;
    }

   private:
    void Grow() {
      if (pages_.size() == 1 && size_ < kPage) {
        // The first page doubles until it is a whole page.
        const std::size_t capacity = std::min(kPage, size_ * 2);
        auto grown = std::make_unique_for_overwrite<T[]>(capacity);
        std::copy(pages_[0].get(), pages_[0].get() + size_, grown.get());
        pages_[0] = std::move(grown);
        next_ = pages_[0].get() + size_;
        limit_ = pages_[0].get() + capacity;
        return;
      }
      const std::size_t capacity = pages_.empty() ? 16 : kPage;
      pages_.push_back(std::make_unique_for_overwrite<T[]>(capacity));
      next_ = pages_.back().get();
      limit_ = next_ + capacity;
    }
    void CopyFrom(const Paged& other) {
      clear();
      for (std::size_t i = 0; i < other.size_; ++i) push_back(other[i]);
    }

    std::vector<std::unique_ptr<T[]>> pages_;
    T* next_ = nullptr;
    T* limit_ = nullptr;
    std::size_t size_ = 0;
  };

  // The byte handlers: each consumes the byte at data_[pos] (and, where a
  // run of bytes cannot change the state, the whole run) and answers the
  // position of the next unread byte.
  std::size_t OnObjectByte(std::size_t pos);
  std::size_t OnKeyByte(std::size_t pos);
  std::size_t OnColonByte(std::size_t pos);
  std::size_t OnArrayByte(std::size_t pos);
  std::size_t OnValueByte(std::size_t pos);
  std::size_t OnBareValueByte(std::size_t pos);
  std::size_t OnStringByte(std::size_t pos);
  // Runs inside an array: "[" after "[" (each opens the next element) and
  // "}" (an empty element, then the array closes as an object).
  std::size_t OpenArrays(std::size_t pos);
  void CloseWithBrace();
  // Single-byte forms used where a byte is handed on from one state to another.
  void ObjectByte(char byte, std::uint32_t at);
  void ArrayByte(char byte);
  void ValueByte(char byte, std::uint32_t at);

  void Swap(JsonDocument& other) noexcept;
  ParserState State() const;
  void PushState(ParserState state);
  void OpenContainer(std::uint32_t node, ParserState kind);
  void CloseContainer(bool asObject);
  std::uint32_t AddSide(std::uint32_t x, std::uint32_t end, std::uint32_t children, std::uint32_t containers,
                        std::uint32_t count, bool asObject);
  void StartTree(char byte);
  std::uint32_t Summary(bool object, std::uint32_t count);
  std::uint32_t LeftoverCount(bool array, std::int32_t depth) const;
  std::uint32_t NextElementNumber() const;
  void SetLeftoverCount(bool array, std::int32_t depth, std::uint32_t count);
  // A depth's counter slot, or nullptr while its page has not been made.
  const std::uint16_t* LeftoverSlot(std::int32_t depth) const;
  std::uint16_t* LeftoverSlot(std::int32_t depth);

  // Token collection: the token's bytes are moved together in place in
  // text_ (only bytes already read are overwritten), so no copy is made.
  void TokenReset();
  void TokenStart(std::uint32_t at);
  void TokenAppend(std::uint32_t at, std::size_t length);
  std::uint32_t TokenFinish();

  // Texts and nodes.
  std::string_view TextAt(std::uint32_t offset) const;
  std::string_view NameOf(const Node& node, char* scratch) const;
  std::string_view ValueOf(std::uint32_t node) const;
  bool NameEquals(const Node& node, std::string_view name) const;
  // The end (one past the last node) of a container's subtree; for a scalar, the next node.
  std::uint32_t NextSibling(std::uint32_t node) const;
  // The same for a closed container.
  std::uint32_t ClosedEnd(const Node& node) const;
  // A closed array whose children are all scalars (elements numbered consecutively).
  bool AllScalar(const Node& node) const;
  // The child list of a closed container, or nullptr.
  const std::uint32_t* ListOf(const Node& node) const;
  std::uint32_t* Allocate(std::uint32_t words, std::uint32_t* handle);

  // What a look-up answers for the 1-based node `index` (0: missing).
  Found FoundAt(std::int32_t index) const;
  // A look-up's answer handed out through the optional `type` and `index`.
  static std::string_view Unpacked(const Found& found, JsonNodeType* type, std::int32_t* index);
  // 1-based index of the node at `path`, 0 when missing.
  std::int32_t Resolve(std::string_view path) const;
  // 1-based index of the node at the anchor's chain + relativePath, 0 when missing.
  std::int32_t ResolveFrom(const JsonAnchor& anchor, std::string_view relativePath) const;
  // The child (0-based) of container node `at` whose subtree holds node
  // `target`; kNoNode when there is none.
  std::uint32_t ChildOnTheWay(std::uint32_t at, std::uint32_t target) const;
  // The first node (1-based) in document order, among the descendants of
  // the container node, whose chain of names below that node equals
  // components[0..count); 0 when none.
  std::int32_t Search(std::uint32_t container, const std::string_view* components, std::size_t count) const;
  // The next child (0-based node index) the search takes for `wanted`, in
  // the order the search meets them; -1 when there is no further one.
  std::int64_t NextNamed(std::uint32_t container, std::string_view wanted, Cursor& cursor) const;
  std::int64_t FindElement(std::uint32_t container, std::string_view wanted) const;

  // Stored text: constants, then every piece fed (tokens moved together in place).
  std::string text_;
  Paged<Node, 12> nodes_;
  Paged<Side, 12> sides_;
  // Child lists and name tables of closed containers, in 64 KiB pages;
  // a large block has a page of its own. A handle is page << 14 | word.
  std::vector<std::vector<std::uint32_t>> words_;
  std::uint32_t wordPage_ = 0xFFFFFFFFu;
  // Element and member counters left behind at a depth by a container that
  // closed with the other bracket, in pages of 4096 depths, made on demand.
  std::vector<std::vector<std::uint16_t>> leftovers_;
  std::unordered_map<std::uint32_t, std::uint32_t> bigLeftovers_;
  // Container summaries, each stored once.
  std::string summaries_;
  std::vector<std::uint32_t> smallSummaries_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> largeSummaries_;
  // Texts of 255 bytes or more: (offset, length), in offset order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> longTexts_;

  std::uint32_t top_ = 0xFFFFFFFFu;        // innermost open container
  std::uint32_t lastChild_ = 0xFFFFFFFFu;  // its last child so far
  std::uint8_t tokenState_ = NoState;      // the state above the container's, if any
  std::int32_t commaMark_ = 0;
  std::int32_t depth_ = 0;
  bool escaped_ = false;
  std::uint32_t tokenStart_ = 0;
  std::uint32_t tokenEnd_ = 0;
  std::size_t bytesRead_ = 0;

  // Valid only inside FeedBytes: the piece and where it starts in text_.
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint32_t base_ = 0;
};

// How UnescapeText writes a \uXXXX escape.
enum class UnescapeMode {
  // One UTF-16 code unit at a time, as its UTF-8 character, or "?" when code
  // page 936 cannot show it (a surrogate alone included): the document's own
  // decoding (GetText).
  CodePage936,
  // Every character as UTF-8, a surrogate pair of escapes as the one
  // character it stands for; a surrogate alone is dropped. For names, which
  // keep every character the catalogue writes.
  AllCharacters,
};

// Decodes JSON escapes: \b \f \n \r \t, \uXXXX (see UnescapeMode), and any
// other escaped byte as itself. An invalid \u sequence keeps "\u" as written;
// an escape left open at the end gives nothing.
std::string UnescapeText(std::string_view value, UnescapeMode mode = UnescapeMode::CodePage936);

// The type a bare (unquoted) token gets: Number when reading it as a decimal
// number and writing that back with "%.13g" gives the token again; Boolean
// for TRUE/FALSE and Null for NULL or "" (any case); Raw otherwise.
JsonNodeType ClassifyBareToken(std::string_view token);

}  // namespace qlm
