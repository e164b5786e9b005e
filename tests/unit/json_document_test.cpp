// JsonDocument: the node list the parser builds, path lookups, decoding, and
// a property test that checks the indexed lookups and the sliced texts
// against a plain byte-by-byte parser and node-list scans kept here.
#include "support/json_document.h"
#include "json_reference_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/number_text.h"

namespace qlm {
namespace {

using T = JsonNodeType;

// ---------------------------------------------------------------------------
// Reference: the parser and the scans written as plainly as possible, one
// byte and one node at a time, with copied texts. The document under test
// must give the same nodes and the same answers.
namespace reference {

// Parser states, kept on a byte stack. InObject and InArray stay on the stack for as long as their
// container is open. The other five last for a single key, value or element and are replaced or
// popped when it ends.
enum State : std::uint8_t { InObject = 1, InArray, InKey, AfterKey, ValueStart, InString, InBareValue };

// A token is a Number only when the decimal prefix read from it, formatted back by FormatG13,
// reproduces the token byte for byte. For example, "1.5" round-trips, but "1.50" comes back as
// "1.5" and falls through to Raw. Next come case-insensitive booleans and null, and the empty
// token counts as Null.
JsonNodeType Classify(const std::string& t) {
  if (FormatG13(ReadDecimalPrefix(t)) == t) return T::Number;
  std::string upper = t;
  // Only ASCII letters are raised, so "fAlSe" compares equal to "FALSE" while other bytes stay as
  // they are.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The boolean test comes first. The empty token and any case of "null" then give Null, and
  // everything else is Raw.
  if (upper == "FALSE" || upper == "TRUE") return T::Boolean;
  if (t.empty() || upper == "NULL") return T::Null;
  return T::Raw;
}

// A byte-at-a-time state machine whose only output is `nodes`. All progress lives in the members,
// so a text may be fed in pieces split at any byte. Push adds a node and a state together, Pop
// removes both, and Close fills in a container's node as it pops.
struct Parser {
  // Output in document order. Node 1 is the root, named "JSON", and it is replaced when a new
  // opening bracket starts a new tree.
  std::vector<JsonNode> nodes;
  // One-based indexes of the nodes being filled. It starts as {1, 1} beside a single state, so it
  // holds one entry more than stateStack, and Close reads its top entry.
  std::vector<std::int32_t> nodeStack;
  std::vector<std::uint8_t> stateStack;
  // Node count just after the last array comma. If the count has not moved by the next comma or
  // ']', no element came in between and an empty one is added. There is a single mark shared by
  // all arrays.
  std::int32_t commaMark = 0;
  // Element counters indexed by depth. Close resets only the counter that matches the closing
  // bracket. An array closed by '}' therefore leaves its count at that depth, and the next array
  // there numbers on from it, even in a later tree, since nothing resets these counters when a
  // tree starts.
  std::vector<std::int32_t> arrayCounters;
  // Key counters indexed by depth, with the same reset rule as arrayCounters but for objects.
  std::vector<std::int32_t> objectCounters;
  // Depth given to new nodes. The root's members get 2, and each opened container adds one.
  std::int32_t depth = 0;
  // True after an odd run of backslashes inside a string, so that only a quote not preceded by it
  // ends the string. It survives across Feed calls.
  bool escaped = false;
  // Text of the current key, string or bare token, cleared whenever a new one starts.
  std::string buffer;

  static bool Ws(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
  std::int32_t Count() const { return static_cast<std::int32_t>(nodes.size()); }
  // Grows the counter vector with zeros up to the current depth and returns that depth's slot, so
  // deep nesting never reads past the end.
  std::int32_t& Counter(std::vector<std::int32_t>& counters) {
    if (counters.size() <= static_cast<std::size_t>(depth)) counters.resize(static_cast<std::size_t>(depth) + 1, 0);
    return counters[static_cast<std::size_t>(depth)];
  }

  void Feed(std::string_view bytes) {
    for (char c : bytes) Byte(c);
  }

  // With nothing open, every byte except '{' or '[' is skipped. An opening bracket drops all
  // earlier nodes and starts a tree, so only the last tree in a text survives.
  void Byte(char c) {
    if (stateStack.empty()) {
      if (c != '{' && c != '[') return;
      nodes.clear();
      // The root starts as Raw at depth 0 with a count of 0. Only Close gives it its real type,
      // count and depth 1, so an unclosed root keeps these first values.
      nodes.push_back(JsonNode{"JSON", c == '{' ? "{ 0 }" : "[ 0 ]", 0, T::Raw});
      nodeStack = {1, 1};
      depth = 2;
      stateStack.push_back(c == '{' ? InObject : InArray);
      return;
    }
    switch (stateStack.back()) {
      case InObject: OnObject(c); break;
      case InArray: OnArray(c); break;
      case InKey: OnKey(c); break;
      case AfterKey: OnColon(c); break;
      case ValueStart: OnValue(c); break;
      case InString: OnString(c); break;
      case InBareValue: OnBare(c); break;
    }
  }

  // Adds the node for a new array element, an object element or a key, and pushes the state with
  // it. Elements are named from their depth's counter; for example, a third element raises it to 3
  // and is named "[2]". Keys are counted here but named later by OnKey.
  void Push(State state) {
    const std::uint8_t enclosing = stateStack.back();
    stateStack.push_back(state);
    JsonNode node;
    if (state == ValueStart && enclosing == InArray) {
      const std::int32_t counter = ++Counter(arrayCounters);
      node.name = "[" + std::to_string(counter - 1) + "]";
    } else if (state == InObject && enclosing == InArray) {
      node.type = T::Object;
      node.value = "{ 0 }";
      const std::int32_t counter = ++Counter(arrayCounters);
      node.name = "[" + std::to_string(counter - 1) + "]";
      node.depth = depth;  // the element's own depth; its members go one deeper
      ++depth;
    } else if (state == InKey && enclosing == InObject) {
      // A key counts as a member as soon as its opening quote arrives, whether or not a value ever
      // follows.
      ++Counter(objectCounters);
    }
    if (!(state == InObject && enclosing == InArray)) node.depth = depth;
    buffer.clear();
    nodes.push_back(node);
    // Count() after the push_back is the new node's one-based index.
    nodeStack.push_back(Count());
  }
  void Pop() {
    stateStack.pop_back();
    nodeStack.pop_back();
  }
  // Finishes the container whose node is on top of nodeStack. The closing bracket alone chooses
  // the type and the counter that is read, so "[1}" ends as an Object. If no counter slot exists
  // at that depth, the count is 0, e.g. for "{}". For example, "[1,2]" as a root member at depth 3
  // reads counter 2 and shows "[ 2 ]" at depth 2.
  void Close(bool object) {
    const std::int32_t i = nodeStack.back();
    const std::int32_t d = depth;
    auto& counters = object ? objectCounters : arrayCounters;
    std::string count = "0";
    if (static_cast<std::size_t>(d) < counters.size()) {
      count = std::to_string(counters[static_cast<std::size_t>(d)]);
      counters[static_cast<std::size_t>(d)] = 0;
    }
    // nodeStack holds one-based indexes, hence the minus one.
    JsonNode& node = nodes[static_cast<std::size_t>(i - 1)];
    node.value = object ? "{ " + count + " }" : "[ " + count + " ]";
    depth = d - 1;
    node.type = object ? T::Object : T::Array;
    node.depth = d - 1;
    Pop();
  }

  // Inside an object, only a quote (the start of a key) or '}' matters. Commas, whitespace and
  // stray bytes are skipped.
  void OnObject(char c) {
    if (c == '"') Push(InKey);
    else if (c == '}') Close(true);
  }
  // A key ends at the very next quote, with no escape handling, so a backslash stays in the name.
  // Line breaks are dropped, so "k\r\ney" becomes "key".
  void OnKey(char c) {
    if (c == '"') {
      nodes.back().name = buffer;
      stateStack.back() = AfterKey;
    } else if (c != '\n' && c != '\r') {
      buffer.push_back(c);
    }
  }
  // Every byte before the colon is skipped.
  void OnColon(char c) {
    if (c == ':') stateStack.back() = ValueStart;
  }
  // An opening bracket turns the node already made for this key or element into the container: the
  // state is replaced rather than pushed, and depth grows. A delimiter right away leaves an empty
  // Null value. Only '}' is passed on here, because OnArray handles ',' and ']' itself after this
  // returns.
  void OnValue(char c) {
    if (Ws(c)) return;
    if (c == '{' || c == '[') {
      buffer.clear();
      stateStack.back() = c == '{' ? InObject : InArray;
      ++depth;
    } else if (c == '"') {
      buffer.clear();
      stateStack.back() = InString;
    } else if (c == ',' || c == ']' || c == '}') {
      nodes.back().type = T::Null;
      nodes.back().value.clear();
      Pop();
      if (c == '}') OnObject(c);
    } else {
      buffer.assign(1, c);
      stateStack.back() = InBareValue;
    }
  }
  // The raw text between the quotes is kept with its escapes, so the value of "x\"y" is x\"y. The
  // toggle makes a pair of backslashes cancel out, so the string "a\\" ends at the quote after
  // them.
  void OnString(char c) {
    if (c == '"' && !escaped) {
      nodes.back().type = T::String;
      nodes.back().value = buffer;
      Pop();
    } else if (c != '\n' && c != '\r') {
      buffer.push_back(c);
      escaped = c == '\\' ? !escaped : false;
    }
  }
  // Whitespace inside a bare token is dropped, so "- 3" becomes "-3", and the token ends only at
  // ',', ']' or '}'. After the pop, '}' closes the enclosing container as an object, and ']' goes
  // to OnArray whatever encloses it, so it closes the container as an array.
  void OnBare(char c) {
    if (c == ',' || c == ']' || c == '}') {
      nodes.back().value = buffer;
      nodes.back().type = Classify(buffer);
      Pop();
      if (c == '}') OnObject(c);
      else if (c == ']' || stateStack.back() == InArray) OnArray(c);
    } else if (!Ws(c)) {
      buffer.push_back(c);
    }
  }
  // An element with an empty Null value, made through the same path as a value cut short by a
  // delimiter.
  void EmptyElement() {
    Push(ValueStart);
    OnValue(',');
  }
  // Commas only move the mark. For example, in "[1,,2]" the first comma finds 2 nodes and sets the
  // mark to 2. The second comma still finds 2, so it adds the empty "[1]" and sets the mark to 3.
  // The count is 4 at ']', so nothing more is added.
  void OnArray(char c) {
    if (Ws(c)) return;
    if (c == '{') {
      // An object element is pushed directly as InObject. Other values, nested arrays included, go
      // through ValueStart.
      Push(InObject);
    } else if (c == ',') {
      const std::int32_t n = Count();
      if (n == commaMark) {
        EmptyElement();
        commaMark = n + 1;
      } else {
        commaMark = n;
      }
    } else if (c == ']') {
      // A trailing comma leaves the count equal to the mark, giving "[1,2,]" an empty third
      // element. A leading comma adds nothing, because it only sets the mark.
      if (Count() == commaMark) EmptyElement();
      Close(false);
    } else {
      Push(ValueStart);
      OnValue(c);
    }
  }
};

using test::JsonPathComponents;

// A lookup answer. The default value (empty text, Raw, index 0) means no node was found, and the
// defaulted == compares all three fields.
struct Found {
  std::string value;
  JsonNodeType type = T::Raw;
  std::int32_t index = 0;
  bool operator==(const Found&) const = default;
};

// Index 0 from ReferenceScanIndex is a miss. Any other index is one-based into nodes.
Found Scan(const std::vector<JsonNode>& nodes, const std::string& path) {
  const std::int32_t index = test::ReferenceScanIndex(nodes, path);
  if (index == 0) return {};
  const JsonNode& node = nodes[static_cast<std::size_t>(index - 1)];
  return {node.value, node.type, index};
}

// Walks the nodes in order and records, for each level, the name of the latest node seen there. In
// document order, that is the chain of parents of the current node. The first node at the path's
// own level whose recorded chain equals every component is the answer. Nodes deeper than the path
// are never recorded, and a path that yields no components misses.
Found ScanExact(const std::vector<JsonNode>& nodes, const std::string& path) {
  if (path.empty()) return Scan(nodes, path);
  const std::vector<std::string> parts = JsonPathComponents(path);
  const std::size_t c = parts.size();
  if (c == 0) return {};
  std::vector<std::string> recorded(c + 1);
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    // Levels count from the root's members. Depth 2 is level 1, so the root itself (depth 0 or 1)
    // is never a candidate.
    const std::int32_t l = nodes[i].depth - 1;
    if (l < 1 || static_cast<std::size_t>(l) > c) continue;
    recorded[static_cast<std::size_t>(l)] = nodes[i].name;
    if (static_cast<std::size_t>(l) != c) continue;
    bool all = true;
    for (std::size_t k = 1; k <= c && all; ++k) all = recorded[k] == parts[k - 1];
    if (all) return {nodes[i].value, nodes[i].type, static_cast<std::int32_t>(i + 1)};
  }
  return {};
}

}  // namespace reference

// ---------------------------------------------------------------------------

std::vector<JsonNode> Nodes(const JsonDocument& doc) {
  std::vector<JsonNode> nodes;
  doc.CopyNodes(nodes);
  return nodes;
}

// One line per node for failure messages. The type is printed as its underlying integer.
std::string Dump(const std::vector<JsonNode>& nodes) {
  std::string out;
  for (const JsonNode& n : nodes) {
    out += n.name + " = " + n.value + " (depth " + std::to_string(n.depth) + ", type " +
           std::to_string(static_cast<int>(n.type)) + ")\n";
  }
  return out;
}

// ASSERT only returns from this helper, so callers that go on afterwards check HasFatalFailure
// themselves.
void ExpectSameNodes(const std::vector<JsonNode>& actual, const std::vector<JsonNode>& expected, const std::string& context) {
  ASSERT_EQ(actual.size(), expected.size()) << context << "\nactual:\n" << Dump(actual) << "expected:\n" << Dump(expected);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const JsonNode& a = actual[i];
    const JsonNode& e = expected[i];
    ASSERT_TRUE(a.name == e.name && a.value == e.value && a.depth == e.depth && a.type == e.type)
        << context << "\nnode " << i + 1 << "\nactual:\n" << Dump(actual) << "expected:\n" << Dump(expected);
  }
}

// Gathers GetText's text, type and index into a Found, so it compares directly with
// reference::Scan.
reference::Found Lookup(const JsonDocument& doc, const std::string& path) {
  reference::Found found;
  found.value = doc.GetText(path, &found.type, &found.index);
  return found;
}

// The document of the first example: {"a": 1, "b": {"c": [true, null, "x\"y"]}}
constexpr std::string_view kSevenNodes = R"({"a": 1, "b": {"c": [true, null, "x\"y"]}})";

TEST(JsonDocumentTest, BuildsTheSevenNodesInDocumentOrder) {
  JsonDocument doc;
  // The root closes last, so it ends at depth 1 with two members, and strings keep their escapes
  // as written.
  ASSERT_TRUE(doc.LoadText(kSevenNodes));
  const std::vector<JsonNode> expected = {
      {"JSON", "{ 2 }", 1, T::Object}, {"a", "1", 2, T::Number},     {"b", "{ 1 }", 2, T::Object},
      {"c", "[ 3 ]", 3, T::Array},     {"[0]", "true", 4, T::Boolean}, {"[1]", "null", 4, T::Null},
      {"[2]", "x\\\"y", 4, T::String},
  };
  EXPECT_EQ(doc.NodeCount(), 7);
  // The prefilled stale entry shows that CopyNodes replaces the vector's contents rather than
  // appending to it.
  std::vector<JsonNode> copied = {JsonNode{"stale", "", 0, T::Raw}};
  EXPECT_EQ(doc.CopyNodes(copied), 7);
  ExpectSameNodes(copied, expected, "seven nodes");
}

TEST(JsonDocumentTest, AnswersPathsRawAndDecoded) {
  JsonDocument doc;
  ASSERT_TRUE(doc.LoadText(kSevenNodes));
  struct Case {
    std::string path;
    bool decode;
    std::string value;
    JsonNodeType type;
    std::int32_t index;
  };
  // Decoding turns null into an empty text, true into "1" and a container into its bare count.
  // Undecoded answers are the stored texts.
  const Case cases[] = {
      {"b.c[2]", false, "x\\\"y", T::String, 7},
      {"b.c[2]", true, "x\"y", T::String, 7},
      {"b.c[1]", false, "null", T::Null, 6},
      {"b.c[1]", true, "", T::Null, 6},
      {"b.c[0]", true, "1", T::Boolean, 5},
      {"b.c", true, "3", T::Array, 4},
      {"b", false, "{ 1 }", T::Object, 3},
      {"a", true, "1", T::Number, 2},
      {"", false, "{ 2 }", T::Object, 1},
      {"", true, "2", T::Object, 1},
      {"A", false, "", T::Raw, 0},       // keys compare exactly
      {"b.c[3]", false, "", T::Raw, 0},  // beyond the last element
      {"c", false, "", T::Raw, 0},       // exists, but not at level 1
      {".", false, "", T::Raw, 0},       // no components
      {".a", false, "1", T::Number, 2},  // an empty first component is dropped
      {"b..c", false, "", T::Raw, 0},    // an empty middle component stays
      {"b.c.[0]", false, "", T::Raw, 0},
      {"b.c[00]", false, "", T::Raw, 0},
  };
  for (const Case& c : cases) {
    JsonNodeType type = T::Array;
    // -1 is expected by no case, so each call must write the index, including on a miss.
    std::int32_t index = -1;
    EXPECT_EQ(doc.GetText(c.path, &type, &index, c.decode), c.value) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
    EXPECT_EQ(index, c.index) << c.path;
    // FindExact and FindView take no decode flag, so they are held only to the raw answers.
    if (!c.decode) {
      EXPECT_EQ(doc.FindExact(c.path, &type, &index), c.value) << c.path;
      EXPECT_EQ(doc.FindView(c.path), c.value) << c.path;
    }
  }
}

TEST(JsonDocumentTest, MemberCountCountsContainersOnly) {
  JsonDocument doc;
  ASSERT_TRUE(doc.LoadText(kSevenNodes));
  // Counts come from the container's shown count. Scalars and misses give 0.
  EXPECT_EQ(doc.MemberCount("b.c"), 3);
  EXPECT_EQ(doc.MemberCount("b"), 1);
  EXPECT_EQ(doc.MemberCount(""), 2);
  EXPECT_EQ(doc.MemberCount("a"), 0);
  EXPECT_EQ(doc.MemberCount("b.c[2]"), 0);
  EXPECT_EQ(doc.MemberCount("missing"), 0);
}

TEST(JsonDocumentTest, EmptyElementsAndValues) {
  struct Case {
    std::string text;
    std::vector<JsonNode> nodes;
  };
  const Case cases[] = {
      {"[1,,2]",
       {{"JSON", "[ 3 ]", 1, T::Array}, {"[0]", "1", 2, T::Number}, {"[1]", "", 2, T::Null}, {"[2]", "2", 2, T::Number}}},
      {"[1,2,]",
       {{"JSON", "[ 3 ]", 1, T::Array}, {"[0]", "1", 2, T::Number}, {"[1]", "2", 2, T::Number}, {"[2]", "", 2, T::Null}}},
      {"[,1]", {{"JSON", "[ 1 ]", 1, T::Array}, {"[0]", "1", 2, T::Number}}},
      {R"({"a":})", {{"JSON", "{ 1 }", 1, T::Object}, {"a", "", 2, T::Null}}},
      {R"({"a":,"b":2})", {{"JSON", "{ 2 }", 1, T::Object}, {"a", "", 2, T::Null}, {"b", "2", 2, T::Number}}},
      {"{}", {{"JSON", "{ 0 }", 1, T::Object}}},
      {"[]", {{"JSON", "[ 0 ]", 1, T::Array}}},
      {"[[],{}]", {{"JSON", "[ 2 ]", 1, T::Array}, {"[0]", "[ 0 ]", 2, T::Array}, {"[1]", "{ 0 }", 2, T::Object}}},
  };
  for (const Case& c : cases) {
    JsonDocument doc;
    // A load succeeds only when at least one node beyond the root was made, so "{}" and "[]" load
    // as false.
    EXPECT_EQ(doc.LoadText(c.text), c.nodes.size() > 1) << c.text;
    ExpectSameNodes(Nodes(doc), c.nodes, c.text);
  }
}

TEST(JsonDocumentTest, WhatCountsAsADocument) {
  struct Case {
    std::string text;
    bool loaded;
    std::int32_t nodes;
    std::string firstMember;
  };
  // Text before the first bracket is skipped, and each later tree replaces the one before. The
  // last case ends with an empty array, so its load fails.
  const Case cases[] = {
      {"", false, 0, ""},
      {"no brackets at all", false, 0, ""},
      {"{}", false, 1, ""},
      {"[ ]", false, 1, ""},
      {R"(garbage "x": 1 {"a": "kept"})", true, 2, "kept"},
      {R"({"a": "first"} {"a": "second"})", true, 2, "second"},
      {R"({"a": "first", "b": 2} [ ])", false, 1, ""},  // only the last tree stays
  };
  for (const Case& c : cases) {
    JsonDocument doc;
    EXPECT_EQ(doc.LoadText(c.text), c.loaded) << c.text;
    EXPECT_EQ(doc.NodeCount(), c.nodes) << c.text;
    EXPECT_EQ(doc.GetText("a"), c.firstMember) << c.text;
  }
}

TEST(JsonDocumentTest, KeepsRawTokensAndDropsLineBreaksInStrings) {
  JsonDocument doc;
  // Line breaks inside strings and keys are removed, as is whitespace inside bare tokens. Bare
  // token types follow the round trip, so "1.50", "1e5" and the 14-digit number stay Raw, while
  // "1.5" and "-3" are Numbers.
  ASSERT_TRUE(doc.LoadText("{\"s\": \"one\r\ntwo\", \"k\r\ney\": 1,\n \"p\": 1.50, \"q\": 1.5, \"r\": 1e5, \"t\": TRUE,"
                           " \"u\": Null, \"v\": - 3 , \"w\": 12345678901234}"));
  struct Case {
    std::string path;
    std::string value;
    JsonNodeType type;
  };
  const Case cases[] = {
      {"s", "onetwo", T::String},   {"key", "1", T::Number},     {"p", "1.50", T::Raw},
      {"q", "1.5", T::Number},      {"r", "1e5", T::Raw},        {"t", "TRUE", T::Boolean},
      {"u", "Null", T::Null},       {"v", "-3", T::Number},      {"w", "12345678901234", T::Raw},
  };
  for (const Case& c : cases) {
    JsonNodeType type = T::Array;
    EXPECT_EQ(doc.GetText(c.path, &type), c.value) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
  }
}

// Listed edge forms first, then random digit-heavy strings, each required to classify as the
// reference does.
TEST(JsonDocumentTest, ClassifiesBareTokensLikeTheRoundTrip) {
  // The fast path must agree with "%.13g" of the number read, on the forms it
  // decides and on the ones it leaves to the round trip.
  const char* tokens[] = {"0", "-0", "00", "-", "12", "-3.5", "0.25", "1.50", "1e5", "+1", "1.", ".5", "0.0001",
                          "0.00001", "0.000123", "1234567890123", "12345678901234", "1.234567890123", "1.2345678901234",
                          "0.1234567890123", "0.01234567890123", "1e+20", "1e-05", "1E+20", "9999999999999.5", "12abc",
                          "0x10", "inf", "-inf", "nan", "TRUE", "false", "fAlSe", "null", "NULL", "nul", "", "truex",
                          "1e999", "-1e999", "123.000", "100", "1000000000000", "10000000000000", "-0.0", "0.5e1"};
  for (const char* token : tokens) {
    EXPECT_EQ(ClassifyBareToken(token), reference::Classify(token)) << token;
  }
  // A fixed seed makes a failing string appear again on every run.
  std::mt19937_64 rng(7);
  const std::string alphabet = "0123456789-.e+";
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    // Lengths run from 1 to 18.
    const int length = 1 + static_cast<int>(rng() % 18);
    for (int k = 0; k < length; ++k) {
      // Mostly digits, so that long plain numbers come up often.
      const auto r = rng() % 20;
      // 14 draws in 20 give a digit (r % 10), and the rest pick from the alphabet of number
      // punctuation.
      t.push_back(r < 14 ? static_cast<char>('0' + r % 10) : alphabet[rng() % alphabet.size()]);
    }
    ASSERT_EQ(ClassifyBareToken(t), reference::Classify(t)) << t;
  }
}

TEST(JsonDocumentTest, NodeAtOutsideTheListGivesAnEmptyNode) {
  JsonDocument doc;
  ASSERT_TRUE(doc.LoadText(kSevenNodes));
  // Indexes are one-based. 0, negatives and anything past the count give an all-empty Raw node.
  for (std::int32_t index : {0, -1, 8, INT32_MAX}) {
    const JsonNode node = doc.NodeAt(index);
    EXPECT_TRUE(node.name.empty() && node.value.empty() && node.depth == 0 && node.type == T::Raw) << index;
  }
  EXPECT_EQ(doc.NodeAt(1).name, "JSON");
  EXPECT_EQ(doc.NodeAt(7).name, "[2]");
}

TEST(JsonDocumentTest, UnclosedContainersKeepWhatTheyWereCreatedWith) {
  JsonDocument doc;
  EXPECT_TRUE(doc.LoadText(R"({"a": [1, {"b": "x", "c": [2, "unfinished)"));
  // Containers never closed keep their creation values: the root stays "{ 0 }" at depth 0 and Raw,
  // and "a" and "c" stay Raw with empty text. Their elements still carry names and depths.
  const std::vector<JsonNode> expected = {
      {"JSON", "{ 0 }", 0, T::Raw}, {"a", "", 2, T::Raw},       {"[0]", "1", 3, T::Number}, {"[1]", "{ 0 }", 3, T::Object},
      {"b", "x", 4, T::String},     {"c", "", 4, T::Raw},        {"[0]", "2", 5, T::Number}, {"[1]", "", 5, T::Raw},
  };
  ExpectSameNodes(Nodes(doc), expected, "unclosed");
  EXPECT_EQ(doc.GetText("a[1].b"), "x");
  EXPECT_EQ(doc.GetText("a[1].c[0]"), "2");
  // "a" is still Raw, so it counts no members.
  EXPECT_EQ(doc.MemberCount("a"), 0);
  // The decoded root gives its stored count, which is still 0.
  EXPECT_EQ(doc.GetText("", nullptr, nullptr, true), "0");
}

TEST(JsonDocumentTest, DuplicateKeysAnswerTheFirstCompleteChain) {
  JsonDocument doc;
  // The answer is the first chain in document order that completes the path. So "a" is the first
  // "a", "a.y" comes from the second, and "a.z[0]" from the third.
  ASSERT_TRUE(doc.LoadText(R"({"a": {"x": 1}, "a": {"y": 2}, "a": {"y": 3, "z": [5]}, "a": 4})"));
  EXPECT_EQ(doc.GetText("a"), "{ 1 }");
  EXPECT_EQ(doc.GetText("a.y"), "2");
  EXPECT_EQ(doc.GetText("a.z[0]"), "5");
  EXPECT_EQ(doc.MemberCount("a.z"), 1);
}

// Many look-ups from one node at once answer what each alone answers: the
// first member of a name below which the rest of the path is found,
// duplicate keys on the way or not, for records of any shape.
TEST(JsonDocumentTest, ManyLookupsFromOneNodeAnswerAsEachAlone) {
  // Records with duplicate keys along the way, a text cut short, an array as an element, null, and
  // keys that look like paths ("a.b", "", "[0]").
  const char* const documents[] = {
      R"({"offers": [{"offerId": "A", "countries": {"giftable": "Y"}, "countries": {"isPurchasable": "Y"},
          "i18n": {"displayName": "N\u00e9"}, "platforms": [{"releaseDate": "2020-01-01T00:00"}],
          "offerId": "B", "softwareLocales": ["en_US", "de_DE"]}]})",
      R"({"offers": [{"countries": 5, "countries": {"isPurchasable": "N"}, "platforms": [], "platforms": [{"x": 1}],
          "platforms": [{"releaseDate": "late"}]}]})",
      R"({"offers": [{"offerId": "A"}], "offers": [{"offerId": "B", "itemName": "only here"}]})",
      R"({"offers": [{"offerId": "cut", "countries": {"isPurchasable": "Y")",
      R"({"offers": [["offerId", "not an object"], {"offerId": 1, "i18n": {"displayName": null}}]})",
      R"({"offers": [{"a.b": 1, "a": {"b": 2}, "": 3, "[0]": 4}]})",
  };
  const std::string_view paths[] = {"offerId",        "countries.isPurchasable",  "countries.giftable",
                                    "i18n.displayName", "platforms[0].releaseDate", "softwareLocales",
                                    "softwareLocales[1]", "itemName",             "a.b",
                                    "",               "[0]",                      "missing.path"};
  constexpr std::size_t kPaths = sizeof paths / sizeof paths[0];
  for (const char* text : documents) {
    JsonDocument doc;
    doc.LoadText(text);
    // Anchors run from 0 to one past the last node, so both out-of-range ends are asked too.
    for (std::int32_t node = 0; node <= doc.NodeCount() + 1; ++node) {
      const JsonAnchor anchor = doc.AnchorAt(node);
      JsonDocument::Found found[kPaths];
      // The batched form fills found[k] for paths[k], and each entry must equal the single lookup
      // for that path.
      doc.FindViewsFrom(anchor, paths, kPaths, found);
      for (std::size_t k = 0; k < kPaths; ++k) {
        JsonNodeType type = T::Raw;
        std::int32_t index = -1;
        const std::string_view value = doc.FindViewFrom(anchor, paths[k], &type, &index);
        EXPECT_EQ(found[k].value, value) << text << "\nnode " << node << ", " << paths[k];
        EXPECT_EQ(found[k].type, type) << text << "\nnode " << node << ", " << paths[k];
        EXPECT_EQ(found[k].index, index) << text << "\nnode " << node << ", " << paths[k];
      }
    }
  }
}

// Below a node found with a duplicate key the first answer may lie under
// another node of the same chain: the relative look-up answers as the
// absolute one does, not from the given node's subtree.
TEST(JsonDocumentTest, RelativeLookupAnswersAsTheAbsolutePath) {
  JsonDocument doc;
  ASSERT_TRUE(doc.LoadText(R"({"a": {"x": 1}, "a": {"y": 2}, "a": {"y": 3, "z": [5]}, "a": 4, "u": {"v": [7, {"w": 8}]}})"));
  std::int32_t firstA = 0;
  std::int32_t thirdA = 0;
  // The nodes are root, a, x, a, y, a, y, z, [0], ..., so the first "a" is node 2.
  doc.FindView("a", nullptr, &firstA);
  for (std::int32_t i = firstA + 1; i <= doc.NodeCount(); ++i) {
    // The third "a" opens with member "y" and then "z", so it stands two nodes before "z".
    if (doc.NodeAt(i).name == "z") thirdA = i - 2;  // "a", "y", "z"
  }
  ASSERT_EQ(doc.NodeAt(thirdA).name, "a");
  EXPECT_EQ(doc.FindViewFrom(firstA, "y"), "2");
  // A relative path is resolved as the absolute path "a.y", which the second "a" completes first,
  // even when starting from the third one.
  EXPECT_EQ(doc.FindViewFrom(thirdA, "y"), "2");
  EXPECT_EQ(doc.FindViewFrom(thirdA, "x"), "1");
  EXPECT_EQ(doc.FindViewFrom(firstA, "z[0]"), "5");
  EXPECT_EQ(doc.FindViewFrom(thirdA, ""), "{ 1 }");  // the chain "a" itself: the first "a"

  std::int32_t v = 0;
  JsonNodeType type = T::Raw;
  std::int32_t index = 0;
  ASSERT_EQ(doc.FindView("u.v", nullptr, &v), "[ 2 ]");
  EXPECT_EQ(doc.FindViewFrom(v, "[1].w", &type, &index), "8");
  EXPECT_EQ(type, T::Number);
  // Below "u.v" come "[0]", then "[1]", then its member "w", three nodes on.
  EXPECT_EQ(index, v + 3);
  EXPECT_EQ(doc.FindViewFrom(v, ""), "[ 2 ]");
  EXPECT_EQ(doc.FindViewFrom(1, "u.v[0]"), "7");
  EXPECT_EQ(doc.FindViewFrom(v, "[2]", &type, &index), "");
  EXPECT_EQ(type, T::Raw);
  EXPECT_EQ(index, 0);
  // v + 1 is the scalar 7, which has no members.
  EXPECT_EQ(doc.FindViewFrom(v + 1, "w"), "");  // below a scalar
  // Node 0 and the index one past the end name no node, so lookups from them miss with index 0.
  EXPECT_EQ(doc.FindViewFrom(0, "a", &type, &index), "");
  EXPECT_EQ(index, 0);
  EXPECT_EQ(doc.FindViewFrom(doc.NodeCount() + 1, ""), "");
  EXPECT_EQ(doc.FindViewFrom(JsonAnchor(), ""), "");
  const JsonAnchor anchor = doc.AnchorAt(thirdA);
  EXPECT_EQ(anchor.Node(), thirdA);
  EXPECT_EQ(doc.FindViewFrom(anchor, "x"), "1");
  EXPECT_EQ(doc.FindViewFrom(anchor, "z[0]"), "5");
}

TEST(JsonDocumentTest, UnescapeText) {
  struct Case {
    std::string escaped;
    std::string plain;
  };
  const Case cases[] = {
      {R"(a\"b\\c\/d)", "a\"b\\c/d"},
      {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
      {R"(\q)", "q"},
      {R"(\u0041\u00e9)", "A\xC3\xA9"},             // é is in code page 936
      {R"(\u4E2D\u6587)", "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文
      {R"(\u00B7)", "\xC2\xB7"},                 // ·
      {R"(\u2122)", "?"},                          // ™: not in the code page
      {R"(\u20ac)", "\xE2\x82\xAC"},               // €, byte 0x80 of the code page
      {R"(x\u0E01y)", "x?y"},                      // Thai: not in the code page
      {R"(\uAC00)", "?"},                          // Hangul: not in the code page
      {R"(\uD83D\uDE00)", "??"},                   // each half of a surrogate pair on its own
      {R"(\u12G4)", "\\u12G4"},                    // not a hex digit: "\u" stands as written
      {R"(\uZ)", "\\uZ"},
      {R"(\u1\n)", "\\u1\n"},                      // reading goes on after "\u", escapes included
      {R"(ab\u12)", "ab"},                         // open at the end
      {"ab\\", "ab"},
      {"plain \xE4\xB8\xAD", "plain \xE4\xB8\xAD"},  // bytes outside escapes stay as they are
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeText(c.escaped), c.plain) << c.escaped;
}

// Names keep every character: escapes outside the code page are characters too.
TEST(JsonDocumentTest, UnescapeTextKeepingAllCharacters) {
  struct Case {
    std::string escaped;
    std::string plain;
  };
  const Case cases[] = {
      {R"(\u0041\u00e9)", "Aé"},
      {R"(Bj\u00f6rn)", "Björn"},
      {R"(\u2122\u00AE)", "™®"},
      {R"(x\u0E01y)", "xกy"},
      {R"(\uAC00)", "가"},
      {R"(\uD83D\uDE00!)", "😀!"},               // a surrogate pair is one character
      {R"(\uD83Dx)", "x"},                        // a surrogate alone is dropped
      {R"(\uDE00\uD83D)", ""},                    // the wrong way round: two alone
      {R"(\uD83D\u0041)", "A"},                   // high surrogate before no low one
      {R"(\uD83D\uDE0)", ""},                     // the second escape open at the end
      {R"(a?b)", "a?b"},
      {R"(\u12G4)", "\\u12G4"},
      {R"(\"q\\)", "\"q\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeText(c.escaped, UnescapeMode::AllCharacters), c.plain) << c.escaped;
}

// The text starts with junk and holds escaped quotes, a line break in a string, an empty element
// and nested arrays.
TEST(JsonDocumentTest, FeedingInPiecesEqualsLoadingWhole) {
  const std::string text =
      "junk {\"name\": \"a \\\"quoted\\\" wor\r\nd\", \"n\": -12.5 , \"list\": [true, , \"\\u4e2d\", {\"k\": null}],"
      " \"deep\": {\"x\": {\"y\": [1, [2, 3]]}}, \"tail\": 1234567}";
  JsonDocument whole;
  ASSERT_TRUE(whole.LoadText(text));
  const std::vector<JsonNode> expected = Nodes(whole);
  // Piece sizes 1 to 7 cut escapes, "\r\n" pairs, keys and numbers at every offset. Each result
  // must equal the whole load.
  for (std::size_t piece = 1; piece <= 7; ++piece) {
    JsonDocument fed;
    for (std::size_t i = 0; i < text.size(); i += piece) fed.FeedText(text.substr(i, piece));
    ExpectSameNodes(Nodes(fed), expected, "piece size " + std::to_string(piece));
    EXPECT_EQ(fed.GetText("deep.x.y[1][0]"), "2");
  }
}

TEST(JsonDocumentTest, CopyIsDeepAndCarriesTheParserState) {
  JsonDocument original;
  // The text stops inside a string, so the copy must carry the open state, buffer and escape flag.
  original.FeedText(R"({"a": "half)");
  JsonDocument copy = original;
  original.FeedText(R"( one", "b": 1})");
  copy.FeedText(R"( two", "c": 2})");
  EXPECT_EQ(original.GetText("a"), "half one");
  EXPECT_EQ(copy.GetText("a"), "half two");
  // The original went on with "b", so only the copy has "c".
  EXPECT_EQ(original.GetText("c"), "");
  EXPECT_EQ(copy.GetText("c"), "2");

  JsonDocument assigned;
  assigned = copy;
  // Clearing the copy must leave the assigned document with its own nodes.
  copy.Clear();
  EXPECT_EQ(copy.NodeCount(), 0);
  EXPECT_EQ(assigned.GetText("a"), "half two");
  EXPECT_EQ(assigned.MemberCount(""), 2);
}

TEST(JsonDocumentTest, MovedFromDocumentsStayUsable) {
  JsonDocument source;
  ASSERT_TRUE(source.LoadText(kSevenNodes));
  // The moved-from document is loaded again and must behave like a fresh one.
  JsonDocument moved = std::move(source);
  EXPECT_EQ(moved.GetText("b.c[2]"), "x\\\"y");
  ASSERT_TRUE(source.LoadText(R"({"z": 1})"));  // NOLINT(bugprone-use-after-move): moved-from is specified as empty
  EXPECT_EQ(source.NodeAt(1).name, "JSON");
  EXPECT_EQ(source.GetText("z"), "1");
  moved = std::move(source);
  EXPECT_EQ(moved.GetText("z"), "1");
  EXPECT_EQ(source.NodeCount(), 0);  // NOLINT(bugprone-use-after-move)
}

TEST(JsonDocumentTest, FeedingADocumentItsOwnTextIsSafe) {
  JsonDocument doc;
  // The stored value keeps its escapes, so the text fed back holds backslashes before its quotes.
  ASSERT_TRUE(doc.LoadText(R"({"inner": "{\"a\": [1, 2]}"})"));
  // A view into the document itself, fed back while the document grows.
  const std::string_view inner = doc.FindView("inner");
  // The view points into the document's own storage while feeding grows it.
  doc.FeedText(inner);
  // A new tree: the key runs from the first quote to the next, backslash included.
  EXPECT_EQ(doc.NodeCount(), 4);
  // The opening brace started a new tree, so the old "inner" node is gone.
  EXPECT_EQ(doc.GetText("inner"), "");
  EXPECT_EQ(doc.GetText("a\\[1]"), "2");
}

TEST(JsonDocumentTest, LoadingAgainStartsAfresh) {
  JsonDocument doc;
  ASSERT_TRUE(doc.LoadText(R"({"a": [1, 2)"));
  // The earlier load left "a" open, and the new load must discard it, parser state included.
  ASSERT_TRUE(doc.LoadText(R"({"b": 3})"));
  EXPECT_EQ(doc.NodeCount(), 2);
  EXPECT_EQ(doc.GetText("a"), "");
  EXPECT_EQ(doc.GetText("b"), "3");
}

TEST(JsonDocumentTest, LargeObjectsAndArraysAnswerEveryMember) {
  // Large enough for the member name tables, with duplicates among them.
  std::string text = "{";
  // 500 members with only 400 distinct names, so k0 to k99 appear twice. The first one holds the
  // value that equals the index.
  for (int i = 0; i < 500; ++i) text += "\"k" + std::to_string(i % 400) + "\": [" + std::to_string(i) + "],";
  text += "\"list\": [";
  for (int i = 0; i < 1000; ++i) text += std::to_string(i) + ",";
  // The trailing comma before "]" adds an empty element, giving 1001 elements, with "list" making
  // 501 root members.
  text += "]}";
  JsonDocument doc;
  ASSERT_TRUE(doc.LoadText(text));
  EXPECT_EQ(doc.MemberCount(""), 501);
  EXPECT_EQ(doc.MemberCount("list"), 1001);
  for (int i = 0; i < 400; ++i) EXPECT_EQ(doc.GetText("k" + std::to_string(i) + "[0]"), std::to_string(i));
  for (int i = 0; i < 1000; i += 37) EXPECT_EQ(doc.GetText("list[" + std::to_string(i) + "]"), std::to_string(i));
  // The added element is an empty Null, so its text is empty.
  EXPECT_EQ(doc.GetText("list[1000]", nullptr, nullptr), "");
}

// Texts of 255 bytes and more keep their length apart from the text; runs
// broken by dropped bytes and piece boundaries are moved together in place.
TEST(JsonDocumentTest, LongAndBrokenTextsMatchThePlainParser) {
  std::string longValue;
  // 7000 pieces, every 100th being "\r\n", which strings drop.
  for (int i = 0; i < 7000; ++i) longValue += (i % 100 == 99) ? "\r\n" : "0123456789";
  const std::string texts[] = {
      "{\"" + std::string(300, 'k') + "\": \"" + longValue + "\", \"b\": [" + std::string(254, '7') + ", " +
          std::string(255, '8') + ", 1 2 3, \"" + std::string(256, 'x') + "\"], \"c\r\n\": \"a\nb\"}",
      "[\"" + std::string(70000, 'y') + "\", " + std::string(100000, '5') + " , \"\"]",
  };
  for (const std::string& text : texts) {
    reference::Parser ref;
    ref.Feed(text);
    JsonDocument whole;
    whole.LoadText(text);
    ExpectSameNodes(Nodes(whole), ref.nodes, "whole");
    // Pieces of 254 and 4096 bytes split the long texts near and far from the 255-byte mark.
    for (std::size_t piece : {1u, 7u, 254u, 4096u}) {
      JsonDocument fed;
      for (std::size_t i = 0; i < text.size(); i += piece) fed.FeedText(text.substr(i, piece));
      ExpectSameNodes(Nodes(fed), ref.nodes, "piece size " + std::to_string(piece));
    }
    // Each root member is looked up by its name alone.
    for (std::size_t i = 1; i < ref.nodes.size(); ++i) {
      if (ref.nodes[i].depth != 2) continue;
      EXPECT_EQ(Lookup(whole, ref.nodes[i].name), reference::Scan(ref.nodes, ref.nodes[i].name)) << ref.nodes[i].name;
    }
  }
}

// A million levels, open, closed, as objects and with mismatched brackets
// (whose counters carry over to the next container at that depth): the
// same nodes and answers as the plain parser, with no stack to overflow.
TEST(JsonDocumentTest, DeepNestingMatchesThePlainParser) {
  constexpr int kDepth = 1'000'000;
  constexpr int kMixed = 200'000;  // the forms the plain parser is slower on
  const auto repeat = [](std::string_view unit, int times) {
    std::string out;
    out.reserve(unit.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  // An unclosed chain, a closed one, nested objects, alternating array and object, and arrays
  // closed by '}' whose left-over counters the next arrays at those depths continue from.
  const std::string texts[] = {
      repeat("[", kDepth),
      repeat("[", kDepth) + repeat("]", kDepth),
      repeat("{\"a\":", kMixed) + "1" + repeat("}", kMixed),
      repeat("[{\"a\":", kMixed / 2) + "2" + repeat("}]", kMixed / 2),
      "[" + repeat("[", kMixed / 2) + "1" + repeat("}", kMixed / 2) + repeat("[", kMixed / 2) + "2" +
          repeat("]", kMixed / 2) + "]",
  };
  for (const std::string& text : texts) {
    const std::string context = text.substr(0, 12) + "... (" + std::to_string(text.size()) + " bytes)";
    reference::Parser ref;
    ref.Feed(text);
    JsonDocument doc;
    EXPECT_EQ(doc.LoadText(text), ref.nodes.size() > 1) << context;
    ExpectSameNodes(Nodes(doc), ref.nodes, context);
    // ExpectSameNodes can only leave itself on a fatal failure, so the test stops here rather than
    // walk mismatched nodes.
    if (HasFatalFailure()) return;
    // The deepest node's chain, and the same chain one level deeper (missing).
    std::string path;
    std::int32_t level = 1;
    std::size_t deepest = 0;
    // Takes the first node at each next level in turn, building the chain down to the deepest node
    // reached this way.
    for (std::size_t i = 1; i < ref.nodes.size(); ++i) {
      if (ref.nodes[i].depth - 1 != level) continue;
      const std::string& name = ref.nodes[i].name;
      // Element names start with '[' and join without a dot.
      path += (path.empty() || name[0] == '[' ? "" : ".") + name;
      ++level;
      deepest = i;
    }
    // No node sits at level 1, so there is no chain to ask about.
    if (deepest == 0) continue;
    EXPECT_EQ(Lookup(doc, path), reference::Scan(ref.nodes, path)) << context;
    // One level below the deepest chain there is no node, so both lookups must miss alike.
    EXPECT_EQ(Lookup(doc, path + ".a"), reference::Scan(ref.nodes, path + ".a")) << context;
    const JsonDocument copy = doc;
    EXPECT_EQ(copy.GetText(path), doc.GetText(path)) << context;
    // deepest is zero-based, so deepest + 1 is its node index, and an empty relative path answers
    // that chain itself.
    EXPECT_EQ(doc.FindViewFrom(static_cast<std::int32_t>(deepest + 1), ""), doc.FindView(path)) << context;
  }
}

// Counters left behind at a depth by mismatched brackets, small and beyond
// 32,767 (where they no longer fit their compact slot), carried to the next
// containers at that depth: element numbers and shown counts as the plain
// parser gives them.
TEST(JsonDocumentTest, LargeLeftOverCountersCarryOn) {
  const auto elements = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "1,";
    return out;
  };
  const auto members = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "\"k\":1,";
    return out;
  };
  std::vector<std::string> texts;
  for (int count : {3, 32765, 32766, 32767, 40000}) {
    // The inner array closed by '}' leaves count + 1 on its depth's element counter, so "[2]"'s
    // element continues from it. For example, count 3 names it "[4]" and shows "[ 5 ]".
    texts.push_back("[[" + elements(count) + "1}, [2], [3}, {\"a\":[4]}, [5]]");
    // The same with an object closed by ']', which leaves its key counter behind.
    texts.push_back("[{" + members(count) + "\"k\":1], {\"b\":2], [6}, {\"c\":3}]");
    // The root closes normally and a second tree follows, whose inner array still continues the
    // left-over counter.
    texts.push_back("[[" + elements(count) + "1}][[7]]");
    // All three levels close as objects, then a second tree of three opens at the same depths.
    texts.push_back(std::string(3, '[') + elements(count) + std::string(3, '}') + "[[[8}}}");
  }
  for (const std::string& text : texts) {
    const std::string context = text.substr(0, 12) + "... (" + std::to_string(text.size()) + " bytes)";
    reference::Parser ref;
    ref.Feed(text);
    JsonDocument doc;
    doc.LoadText(text);
    ExpectSameNodes(Nodes(doc), ref.nodes, context);
    for (const char* path : {"[1]", "[1][0]", "[1][32766]", "[1][40001]", "[2]", "[2][0]", "[3]", "[0]", "[0][0]"}) {
      EXPECT_EQ(Lookup(doc, path), reference::Scan(ref.nodes, path)) << context << " " << path;
    }
  }
}

// ---------------------------------------------------------------------------
// Property test: random JSON-like texts, well formed or not, fed in random
// pieces; the nodes and every lookup must match the reference.

class TextMaker {
 public:
  // Texts come only from this generator's seeded sequence, so a round repeats exactly.
  explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

  // One in ten texts is structural noise. The rest are one to three generated trees, sometimes
  // after a prefix, sometimes cut short, and sometimes with stray bytes inserted.
  std::string Make() {
    std::string out;
    const int mode = Pick(10);
    if (mode == 0) {
      // Structural noise: every state meets every byte.
      static const std::string bytes = "{}[]\":,\\ \n\r\tab01-.eE[]{}\"\"";
      const int length = Pick(120);
      for (int i = 0; i < length; ++i) out.push_back(bytes[static_cast<std::size_t>(Pick(static_cast<int>(bytes.size())))]);
      return out;
    }
    if (Pick(4) == 0) out += "prefix ";
    // Four in five texts hold one tree, and the rest hold one to three.
    const int trees = 1 + (Pick(5) == 0 ? Pick(3) : 0);
    for (int t = 0; t < trees; ++t) {
      Value(out, 0);
      if (Pick(3) == 0) out += " ";
    }
    // Keeps a prefix of 0 to size bytes, possibly nothing.
    if (Pick(3) == 0) out.resize(static_cast<std::size_t>(Pick(static_cast<int>(out.size()) + 1)));  // cut short
    if (Pick(6) == 0 && !out.empty()) {
      // A few stray bytes anywhere.
      static const std::string stray = "{}[],:\"\\ x";
      // Inserts 1 to 4 stray bytes, each before an existing byte.
      for (int i = Pick(4); i >= 0; --i) {
        out.insert(out.begin() + Pick(static_cast<int>(out.size())), stray[static_cast<std::size_t>(Pick(static_cast<int>(stray.size())))]);
      }
    }
    return out;
  }

  // Includes an empty key, one with an escaped quote, one with a dot and one shaped like an
  // element name. These are names a written path cannot reach as they stand.
  std::string Key() {
    static const char* keys[] = {"a", "b", "c", "offers", "x", "", "A", "[0]", "k\\\"q", "a.b"};
    return keys[Pick(10)];
  }

  // Gives 0 to n - 1, and 0 when n is not positive.
  int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

 private:
  void Ws(std::string& out) {
    // Three of seven choices add nothing.
    static const char* ws[] = {"", "", "", " ", "\n  ", "\r\n", "\t"};
    out += ws[Pick(7)];
  }
  void Scalar(std::string& out) {
    // Includes a bare word whose space is dropped, an empty value that becomes Null, escaped
    // quotes and backslashes, and a string with a line break.
    static const char* scalars[] = {"1", "-2.5", "1.50", "0", "true", "FALSE", "null", "1e5", "12345678901234",
                                    "\"s\"", "\"\"", "\"a\\\"b\"", "\"line\r\nbreak\"", "\"\\u4e2d\"", "\"\\\\\"",
                                    "bare word", "", "0.0001"};
    out += scalars[Pick(18)];
  }
  void Value(std::string& out, int depth) {
    // Below depth 5 every value is a scalar, which bounds the nesting. Otherwise 0 makes an
    // object, 1 an array, and 2 or 3 a scalar.
    const int kind = depth > 5 ? 2 : Pick(4);
    if (kind == 0) {
      out += "{";
      // The top level gets up to 29 members, and deeper levels up to 5.
      const int members = Pick(depth == 0 ? 30 : 6);
      for (int i = 0; i < members; ++i) {
        Ws(out);
        out += "\"" + Key() + "\"";
        Ws(out);
        // One member in twenty lacks its colon.
        if (Pick(20) != 0) out += ":";
        Ws(out);
        Value(out, depth + 1);
        if (i + 1 < members || Pick(5) == 0) out += ",";
      }
      Ws(out);
      // One container in fifteen closes with the other bracket.
      out += Pick(15) == 0 ? "]" : "}";
    } else if (kind == 1) {
      out += "[";
      const int elements = Pick(depth == 0 ? 30 : 6);
      for (int i = 0; i < elements; ++i) {
        Ws(out);
        Value(out, depth + 1);
        if (i + 1 < elements || Pick(4) == 0) out += ",";
        // An extra comma now and then makes empty elements.
        if (Pick(10) == 0) out += ",";
      }
      Ws(out);
      out += Pick(15) == 0 ? "}" : "]";
    } else {
      Scalar(out);
    }
  }

  std::mt19937_64 rng_;
};

// Paths worth asking: node chains (so that each name is met where it stands),
// mutated ones, odd forms and random pieces; at most about maxPaths.
std::vector<std::string> PathsFor(const std::vector<JsonNode>& nodes, TextMaker& maker, std::size_t maxPaths) {
  std::vector<std::string> paths = {"", ".", "..", "[", "[0]", "a[", "a.", "a..b", ".a", "[0].a", "a[0][0]"};
  const auto chainOf = [&](std::size_t i) {
    // The names of the nearest earlier nodes one level up, back to level 1.
    std::vector<std::string> names = {nodes[i].name};
    std::int32_t depth = nodes[i].depth;
    // Walks back to the nearest earlier node one level up, repeating until level 1 (depth 2) is
    // reached.
    for (std::size_t j = i; j-- > 1 && depth > 2;) {
      if (nodes[j].depth == depth - 1) {
        names.insert(names.begin(), nodes[j].name);
        --depth;
      }
    }
    std::string path;
    for (const std::string& name : names) {
      // Every name except one starting with '[' joins with a dot, so empty names leave doubled or
      // trailing dots.
      if (!path.empty() && !(!name.empty() && name[0] == '[')) path += ".";
      path += name;
    }
    return path;
  };
  const bool all = nodes.size() <= maxPaths;
  for (std::size_t k = 1; k < nodes.size() && (all || k <= maxPaths / 2); ++k) {
    // Picks from 1 to size - 1, never the root.
    const std::size_t i = all ? k : 1 + static_cast<std::size_t>(maker.Pick(static_cast<int>(nodes.size()) - 1));
    // The root and nodes of an unclosed root (depth 0) have no chain.
    if (nodes[i].depth < 2) continue;
    const std::string path = chainOf(i);
    paths.push_back(path);
    if (maker.Pick(3) == 0) paths.push_back(path + "." + maker.Key());
    if (maker.Pick(3) == 0) paths.push_back(path + "[" + std::to_string(maker.Pick(4)) + "]");
  }
  for (int i = 0; i < 10; ++i) {
    std::string path;
    const int parts = 1 + maker.Pick(4);
    for (int k = 0; k < parts; ++k) {
      if (maker.Pick(2) == 0) path += "[" + std::to_string(maker.Pick(5)) + "]";
      else path += (path.empty() ? "" : ".") + maker.Key();
    }
    paths.push_back(path);
  }
  return paths;
}

// The path that names node i's chain, when its names can be written as one
// (no name holding "." or a "[" past its start, none empty).
std::optional<std::string> WrittenChain(const std::vector<JsonNode>& nodes, std::size_t i) {
  // Index 0 is the root, whose path is empty.
  if (i == 0) return std::string();
  std::vector<std::string> names = {nodes[i].name};
  std::int32_t depth = nodes[i].depth;
  for (std::size_t j = i; j-- > 1 && depth > 2;) {
    if (nodes[j].depth == depth - 1) {
      names.insert(names.begin(), nodes[j].name);
      --depth;
    }
  }
  std::string path;
  for (const std::string& name : names) {
    // A name that is empty, holds a dot, or holds '[' after its first byte would split differently
    // when read back, so such a chain has no written form.
    if (name.empty() || name.find('.') != std::string::npos || name.find('[', 1) != std::string::npos) return std::nullopt;
    if (!path.empty() && name[0] != '[') path += ".";
    path += name;
  }
  return path;
}

std::string JoinPath(const std::string& base, const std::string& relative) {
  // For example, base "a" with "[0].b" gives "a[0].b", with "b" gives "a.b", and with "" gives
  // "a".
  if (base.empty() || relative.empty()) return base + relative;
  return relative[0] == '[' ? base + relative : base + "." + relative;
}

// FindViewFrom from sampled nodes against FindView of the written path:
// relative paths that reach a later node's chain, and random ones.
void CheckRelativeLookups(const JsonDocument& doc, const std::vector<JsonNode>& nodes, const std::string& context,
                          TextMaker& maker, std::size_t samples) {
  if (nodes.empty()) return;
  for (std::size_t s = 0; s < samples; ++s) {
    // Indexes are zero-based into nodes, and the root may be drawn.
    const auto i = static_cast<std::size_t>(maker.Pick(static_cast<int>(nodes.size())));
    const std::optional<std::string> base = WrittenChain(nodes, i);
    if (!base) continue;
    std::vector<std::string> relatives = {"", maker.Key(), "[" + std::to_string(maker.Pick(3)) + "]",
                                          maker.Key() + "." + maker.Key(), "[0]." + maker.Key()};
    for (int k = 0; k < 3; ++k) {
      const auto j = static_cast<std::size_t>(maker.Pick(static_cast<int>(nodes.size())));
      const std::optional<std::string> other = WrittenChain(nodes, j);
      // Only chains that extend the base's text qualify.
      if (!other || other->size() <= base->size() || other->compare(0, base->size(), *base) != 0) continue;
      std::string rest = other->substr(base->size());
      // From the root the whole chain is the relative path. Otherwise the remainder must start at
      // a dot (which is dropped) or at '['.
      if (!base->empty() && rest[0] == '.') rest.erase(0, 1);
      else if (!base->empty() && rest[0] != '[') continue;  // a longer name, not a descendant
      relatives.push_back(rest);
    }
    for (const std::string& relative : relatives) {
      // A random key pair can begin with a dot when its first key is empty, and such forms are not
      // asked.
      if (!relative.empty() && relative[0] == '.') continue;
      const std::string absolute = JoinPath(*base, relative);
      reference::Found expected;
      // The expectation is the absolute lookup of the joined path, which the earlier test ties to
      // the relative one.
      expected.value = doc.FindView(absolute, &expected.type, &expected.index);
      reference::Found found;
      found.value = doc.FindViewFrom(static_cast<std::int32_t>(i + 1), relative, &found.type, &found.index);
      ASSERT_EQ(found, expected) << context << "\nnode " << i + 1 << " (" << *base << "), relative: " << relative;
    }
  }
}

// Compares the nodes and about `maxPaths` lookups.
void CheckAgainstReference(const JsonDocument& doc, const reference::Parser& ref, const std::string& context,
                           TextMaker& maker, std::size_t maxPaths) {
  ExpectSameNodes(Nodes(doc), ref.nodes, context);
  // ExpectSameNodes asserts inside a helper, so a node mismatch is checked for here before any
  // lookups.
  if (::testing::Test::HasFatalFailure()) return;
  for (const std::string& path : PathsFor(ref.nodes, maker, maxPaths)) {
    const reference::Found expected = reference::Scan(ref.nodes, path);
    ASSERT_EQ(Lookup(doc, path), expected) << context << "\npath: " << path;
    reference::Found exact;
    exact.value = doc.FindExact(path, &exact.type, &exact.index);
    // The exact lookup must equal both its reference and the indexed answer.
    ASSERT_EQ(exact, reference::ScanExact(ref.nodes, path)) << context << "\nexact path: " << path;
    ASSERT_EQ(exact, expected) << context << "\nexact path: " << path;
    const bool container = expected.type == T::Object || expected.type == T::Array;
    // A container's value is "{ n }" or "[ n ]". stoi reads from the count and stops at the space,
    // so "[ 3 ]" gives 3.
    ASSERT_EQ(doc.MemberCount(path), container ? std::stoi(expected.value.substr(2)) : 0) << context << "\npath: " << path;
  }
  // Relative checks sample maxPaths / 4 + 2 nodes.
  CheckRelativeLookups(doc, ref.nodes, context, maker, maxPaths / 4 + 2);
}

TEST(JsonDocumentPropertyTest, IndexAndSlicesMatchThePlainParserAndScan) {
  // The fixed seed makes each round's text the same on every run.
  TextMaker maker(20240611);
  for (int round = 0; round < 600; ++round) {
    const std::string text = maker.Make();
    const std::string context = "round " + std::to_string(round) + ", text:\n" + text;

    reference::Parser ref;
    ref.Feed(text);

    JsonDocument whole;
    whole.LoadText(text);
    CheckAgainstReference(whole, ref, context, maker, 400);
    if (HasFatalFailure()) return;

    // The same text in random pieces, checked after every piece, with a copy
    // taken half way that must go on independently.
    JsonDocument fed;
    reference::Parser refFed;
    std::size_t pos = 0;
    std::size_t cut = text.size() / 2;
    while (pos < text.size()) {
      // Pieces of 1 to 12 bytes, the last one shortened to what remains.
      const std::size_t length = std::min<std::size_t>(text.size() - pos, 1 + static_cast<std::size_t>(maker.Pick(12)));
      const std::string piece = text.substr(pos, length);
      // FeedBytes must take every byte of each piece.
      ASSERT_EQ(fed.FeedBytes(piece), piece.size());
      refFed.Feed(piece);
      pos += length;
      // One piece in eight is followed by a check of the partial document against a reference fed
      // the same pieces.
      if (maker.Pick(8) == 0) {
        CheckAgainstReference(fed, refFed, context + "\n(fed up to " + std::to_string(pos) + ")", maker, 8);
        if (HasFatalFailure()) return;
      }
      // Once, at or past the middle, a copy fed the remaining text must end up like the whole
      // load. Raising cut past the end stops the copy from being repeated.
      if (pos >= cut) {
        cut = text.size() + 1;
        JsonDocument copy = fed;
        copy.FeedText(text.substr(pos));
        CheckAgainstReference(copy, ref, context + "\n(copy)", maker, 40);
        if (HasFatalFailure()) return;
      }
    }
    CheckAgainstReference(fed, ref, context + "\n(fed)", maker, 40);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace qlm
