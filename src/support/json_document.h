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
// Cost: loading builds a per-container child index, so a lookup costs the
// same whatever the document's size (it grows only with the path's length
// and, for duplicate keys, with the number of earlier same-named members
// whose subtree lacks the rest of the path).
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
#include <string>
#include <string_view>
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

 private:
  // Parser state codes, as the byte handlers dispatch on them.
  enum ParserState : std::uint8_t { InObject = 1, InArray = 2, InKey = 3, AfterKey = 4, ValueStart = 5, InString = 6, InBareValue = 7 };

  struct NodeRecord;
  struct ContainerRecord;
  struct Child;
  struct ChildCursor;
  struct Slice {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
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
  // Single-byte forms used where a byte is handed on from one state to another.
  void ObjectByte(char byte);
  void ArrayByte(char byte);
  void ValueByte(char byte, std::uint64_t at);

  void Swap(JsonDocument& other) noexcept;
  std::int32_t CurrentNodeIndex() const;
  void PushState(ParserState state);
  void Pop();
  void CloseContainer(bool asObject);
  void StartTree(char byte);
  void OpenContainer(std::uint32_t nodeIndex, ParserState kind);
  void AddChild(std::uint32_t nodeIndex, std::uint32_t nameKey);
  void IndexNamedChild();

  // Token collection (the parser's buffer): a slice of the stored text while
  // the token's bytes are contiguous, else a copy in buffer_.
  void TokenReset();
  void TokenAppend(std::uint64_t at, const char* bytes, std::size_t length);
  Slice TokenFinish();
  Slice StoreText(std::string_view text);

  std::string_view Text(const Slice& slice) const;
  std::string_view NameOf(const NodeRecord& node, char* scratch) const;
  std::string_view ValueOf(const NodeRecord& node) const;
  bool NameEquals(const NodeRecord& node, std::string_view name) const;
  // 1-based index of the node at `path`, 0 when missing.
  std::int32_t Resolve(std::string_view path) const;
  // 1-based index of the node at the anchor's chain + relativePath, 0 when missing.
  std::int32_t ResolveFrom(const JsonAnchor& anchor, std::string_view relativePath) const;
  // The child of container node `at` (0-based) whose subtree holds node
  // `target`: its position in the list; false when there is none.
  bool ChildOnTheWay(std::uint32_t at, std::uint32_t target, std::uint32_t* position, const Child** list,
                     std::uint32_t* size, const ContainerRecord** container) const;
  // The first node (1-based) in document order, among the descendants of
  // the container's node, whose chain of names below that node equals
  // components[0..count); 0 when none.
  std::int32_t Search(std::uint32_t container, const std::string_view* components, std::size_t count) const;
  // A container's children, open or closed.
  const Child* ChildrenOf(const ContainerRecord& container, std::uint32_t* size) const;
  // The next child (0-based node index) the search takes for `wanted`, in
  // the order the search meets them; -1 when there is no further one.
  std::int64_t NextNamed(const ContainerRecord& container, const Child* list, std::uint32_t size, std::string_view wanted,
                         ChildCursor& cursor) const;

  // Stored text: constants, then every piece fed, then texts made while parsing.
  std::string text_;
  std::vector<NodeRecord> nodes_;
  std::vector<std::int32_t> nodeStack_;
  std::vector<std::uint8_t> stateStack_;
  std::int32_t commaMark_ = 0;
  std::vector<std::int32_t> arrayCounters_;
  std::vector<std::int32_t> objectCounters_;
  std::int32_t depth_ = 0;
  bool escaped_ = false;
  std::string buffer_;
  std::uint64_t tokenStart_ = 0;
  std::uint64_t tokenEnd_ = 0;
  bool tokenBuffered_ = false;
  std::size_t bytesRead_ = 0;

  // Child index: one record per container, children lists of closed
  // containers, children of open containers (a stack), and the name hash
  // tables of large objects.
  std::vector<ContainerRecord> containers_;
  std::vector<Child> children_;
  std::vector<Child> pending_;
  std::vector<std::uint32_t> openContainers_;
  std::vector<std::uint32_t> tables_;

  // Valid only inside FeedBytes: the piece and where it starts in text_.
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t base_ = 0;
};

// Decodes JSON escapes: \b \f \n \r \t, \uXXXX (one UTF-16 code unit, written
// as its UTF-8 character, or "?" when code page 936 cannot show it), and any
// other escaped byte as itself. An invalid \u sequence keeps "\u" as written;
// an escape left open at the end gives nothing.
std::string UnescapeText(std::string_view value);

// The type a bare (unquoted) token gets: Number when reading it as a decimal
// number and writing that back with "%.13g" gives the token again; Boolean
// for TRUE/FALSE and Null for NULL or "" (any case); Raw otherwise.
JsonNodeType ClassifyBareToken(std::string_view token);

}  // namespace qlm
