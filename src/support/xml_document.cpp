/*
 * Keeps an XML-like document as a flat vector of nodes numbered from 1 in the order their start
 * tags appear, each holding its parent's number and its children's numbers. LoadBytes and
 * ScanBytes first run Prepare, which strips CR LF pairs and tabs and cuts out the declaration.
 * ScanPrepared then splits the text at each "<" and reports elements and end tags, and Parse
 * stores those reports as nodes. Queries take slash-separated paths that FindNode resolves one
 * segment at a time through StepPath, and ToText and SaveFile write the nodes back out.
 */
#include "support/xml_document.h"

#include <limits>

#include "support/atomic_file.h"

namespace qlm {
namespace {

// WriteNode uses these when it is given an empty line break or indent, and ToText uses the
// encoding when it is given none; the head line itself always ends in CR LF.
constexpr std::string_view kDefaultLineBreak = "\r\n";
constexpr std::string_view kDefaultIndent = "\t";
constexpr std::string_view kDefaultEncoding = "gb18030";

// Node numbers are 32-bit; every "<" can become a node, so larger inputs
// could overflow them.
constexpr std::size_t kMaxDocumentBytes = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// The N of "@N" and "#N", read like atoi: optional sign, leading digits, no
// digits give 0. Out-of-range values are clamped, which still fails the step.
std::int32_t ReadStepNumber(std::string_view digits) {
  std::size_t i = 0;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    ++i;
  }
  // Examples: "12x" gives 12, "" and "x" give 0, "-3" gives -3, and "99999999999" stops at the
  // first value past the 32-bit maximum and returns that maximum.
  std::int64_t value = 0;
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    value = value * 10 + (digits[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) {
      // Capping the value at one past the maximum keeps the negation below in range, so a long
      // negative run returns exactly the 32-bit minimum.
      value = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
      break;
    }
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

void AppendRepeated(std::string& out, std::string_view piece, std::int32_t times) {
  for (std::int32_t i = 0; i < times; ++i) out.append(piece);
}

}  // namespace

bool XmlDocument::NewDocument(std::string_view root_name) {
  // Existing nodes are cleared together with the stored declaration; the new root becomes node 1,
  // the node that the first segment of every path is matched against.
  if (!nodes_.empty()) Clear();
  XmlNode root;
  root.number = 1;
  root.name = std::string(root_name);
  nodes_.push_back(std::move(root));
  return true;
}

bool XmlDocument::LoadBytes(std::string_view bytes) {
  if (!nodes_.empty()) Clear();
  // Inputs of 2^31-1 bytes or more are refused before any copy is made, which keeps every node
  // number within 32 bits.
  if (bytes.size() >= kMaxDocumentBytes) return false;
  std::string prepared(bytes);
  Prepare(prepared);
  return Parse(prepared);
}

bool XmlDocument::SaveFile(const std::filesystem::path& file, std::string_view encoding, std::string_view line_break,
                           std::string_view indent) const {
  if (nodes_.empty()) return false;
  // The whole text is built first and then handed to WriteFileAtomically; an empty document writes
  // nothing and returns false.
  return WriteFileAtomically(file, ToText(encoding, line_break, indent));
}

void XmlDocument::Prepare(std::string& bytes) {
  // One pass that drops CR LF pairs and tabs; a CR not followed by LF stays.
  std::size_t out = 0;
  for (std::size_t in = 0; in < bytes.size(); ++in) {
    const char c = bytes[in];
    if (c == '\r' && in + 1 < bytes.size() && bytes[in + 1] == '\n') {
      ++in;
      continue;
    }
    if (c == '\t') continue;
    bytes[out++] = c;
  }
  bytes.resize(out);

  // Only the first "<?" … "?>" is kept as the declaration. Everything before the first "<" that
  // follows it is removed, including anything that came before the declaration.
  const std::size_t open = bytes.find("<?");
  if (open == std::string::npos) return;
  const std::size_t close = bytes.find("?>", open + 2);
  if (close == std::string::npos) return;  // an unterminated "<?" is left to Parse as a tag
  declaration_ = bytes.substr(open, close + 2 - open);
  const std::size_t first_element = bytes.find('<', close + 2);
  if (first_element == std::string::npos) {
    // With nothing after the declaration the document is empty, and Parse will find no node.
    bytes.clear();
  } else {
    bytes.erase(0, first_element);
  }
}

bool XmlDocument::Parse(std::string_view prepared) {
  nodes_.clear();
  // Nodes arrive in number order, and a parent always has a smaller number than its child, so the
  // parent already sits at index parent-1 when the child is appended.
  ScanPrepared(prepared, [this](const ElementView& element, std::string_view attributes) {
    XmlNode node;
    node.number = element.number;
    node.name = std::string(element.name);
    node.text = std::string(element.text);
    if (attributes.data() != nullptr) node.attributes = ParseAttributes(attributes);
    node.parent = element.parent;
    if (node.parent > 0) nodes_[static_cast<std::size_t>(node.parent - 1)].children.push_back(node.number);
    nodes_.push_back(std::move(node));
  }, [](const EndTagView&) {});
  return !nodes_.empty();
}

bool XmlDocument::ScanBytes(std::string_view bytes, const std::function<void(const ElementView&)>& visit,
                            const std::function<void(const EndTagView&)>& endTag) {
  if (!nodes_.empty()) Clear();
  if (bytes.size() >= kMaxDocumentBytes) return false;
  std::string prepared(bytes);
  Prepare(prepared);
  // Returns true when at least one element was seen; an empty endTag callback is allowed and is
  // skipped.
  return ScanPrepared(
             prepared, [&visit](const ElementView& element, std::string_view) { visit(element); },
             [&endTag](const EndTagView& end) {
               if (endTag) endTag(end);
             }) > 0;
}

template <class Visit, class EndTag>
std::int32_t XmlDocument::ScanPrepared(std::string_view prepared, Visit&& visit, EndTag&& endTag) {
  std::int32_t count = 0;
  // open_at_level[L]: number of the element last opened at level L; level 0
  // is above the top and holds 0, the parent of every top-level node.
  std::vector<std::int32_t> open_at_level{0};
  std::int32_t depth = 0;

  // Example: "<a><b/>x</a>" splits into "a>", "b/>x" and "/a>". a becomes node 1 at level 1 with
  // parent 0. b is self-closing and becomes node 2 at level 2 with parent 1, text "x" and closed
  // true, and it leaves the depth at 1. "/a>" reports node 1 and brings the depth back to 0.
  std::size_t lt = prepared.find('<');
  while (lt != std::string_view::npos) {
    const std::size_t start = lt + 1;
    lt = prepared.find('<', start);
    const std::string_view token =
        prepared.substr(start, lt == std::string_view::npos ? std::string_view::npos : lt - start);

    if (!token.empty() && token.front() == '/') {
      // Closing tags count for depth only. One with nothing open is ignored
      // rather than letting the depth go negative.
      if (depth > 0) {
        endTag(EndTagView{open_at_level[static_cast<std::size_t>(depth)], token.find('>') != std::string_view::npos});
        --depth;
      }
      continue;
    }

    // The tag ends at the token's last ">" (so a ">" in the following text
    // extends the tag); a token without any ">" is all tag.
    std::size_t gt = token.rfind('>');
    if (gt == std::string_view::npos) gt = token.size();
    const std::size_t space = token.find(' ');
    const std::size_t slash = token.find('/');
    // An element is self-closing only when the first "/" in the token sits right before the tag's
    // end.
    const bool self_closing = gt > 0 && slash == gt - 1;

    ElementView element;
    element.number = ++count;
    std::string_view attributes;  // null: none (no space before the ">")
    if (space < gt) {
      element.name = token.substr(0, space);
      attributes = token.substr(space + 1, gt - space - 1);
    } else {
      element.name = token.substr(0, self_closing ? gt - 1 : gt);
    }
    // An element's text is everything between its tag's ">" and the next "<", so in
    // "<a>x<b/>y</a>" a gets "x" and b gets "y".
    if (gt + 1 < token.size()) element.text = token.substr(gt + 1);
    element.closed = self_closing && gt < token.size();

    // A self-closing element sits one level below the current depth without deepening it, so the
    // siblings that follow it keep the same parent.
    const std::int32_t level = self_closing ? depth + 1 : ++depth;
    // Levels grow by at most one per element, so a new level always equals the vector's size and
    // is appended; otherwise the older entry at that level is replaced.
    if (static_cast<std::size_t>(level) == open_at_level.size()) {
      open_at_level.push_back(element.number);
    } else {
      open_at_level[static_cast<std::size_t>(level)] = element.number;
    }
    element.parent = open_at_level[static_cast<std::size_t>(level - 1)];
    visit(element, attributes);
  }
  return count;
}

std::vector<XmlAttribute> XmlDocument::ParseAttributes(std::string_view region) {
  std::vector<XmlAttribute> attributes;
  std::size_t pos = 0;
  while (pos < region.size()) {
    const std::size_t equals = region.find("=\"", pos);
    // Pairs are read as name="value" with no escape handling; a missing opening or closing quote
    // ends the list with the pairs read so far.
    if (equals == std::string_view::npos) break;
    const std::size_t value_start = equals + 2;
    const std::size_t quote = region.find('"', value_start);
    if (quote == std::string_view::npos) break;
    // A name runs from the current position to its "=", so each pair must follow the previous
    // closing quote after exactly one byte: a="1" b="2" gives the names a and b.
    attributes.push_back(
        {std::string(region.substr(pos, equals - pos)), std::string(region.substr(value_start, quote - value_start))});
    pos = quote + 2;  // the closing quote and one separating byte
  }
  return attributes;
}

void XmlDocument::Clear() {
  nodes_.clear();
  declaration_.clear();
}

std::int32_t XmlDocument::FindNode(std::string_view path) const {
  if (path.empty()) return 0;
  std::int32_t current = 0;
  std::size_t pos = 0;
  // Example: "root/item/@2" steps from 0 to the root (1), then to the root's first child named
  // item, then to that child's second child; the first failing step's result, 0 or negative, is
  // returned at once.
  while (true) {
    const std::size_t slash = path.find('/', pos);
    const std::string_view segment =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    current = StepPath(current, segment);
    if (current <= 0 || slash == std::string_view::npos) return current;
    pos = slash + 1;
  }
}

// Results: a node number on success; 0 when the first segment does not match the root; -1 when the
// node has no children or is not in the document; -2 for an index below 1; -3 for an index beyond
// the child count; -4 for a "#N" that is not a child; -5 when no child has that name.
std::int32_t XmlDocument::StepPath(std::int32_t current, std::string_view segment) const {
  if (current <= 0) {
    if (nodes_.empty()) return 0;
    return (segment == "@1" || segment == "#1" || segment == nodes_.front().name) ? 1 : 0;
  }
  if (current > NodeCount()) return -1;  // not a node of this document: nothing below it
  const XmlNode& node = nodes_[static_cast<std::size_t>(current - 1)];
  if (node.children.empty()) return -1;

  if (!segment.empty() && segment.front() == '@') {
    const std::int32_t n = ReadStepNumber(segment.substr(1));
    if (n < 1) return -2;
    if (n > node.ChildCount()) return -3;
    return node.children[static_cast<std::size_t>(n - 1)];
  }
  if (!segment.empty() && segment.front() == '#') {
    const std::int32_t n = ReadStepNumber(segment.substr(1));
    if (n < 1 || n > NodeCount()) return -4;
    // "#N" names a node by its document number, and the step succeeds only if that node is a
    // direct child of the current one.
    return nodes_[static_cast<std::size_t>(n - 1)].parent == current ? n : -4;
  }
  for (const std::int32_t child : node.children) {
    if (nodes_[static_cast<std::size_t>(child - 1)].name == segment) return child;
  }
  return -5;
}

const XmlNode* XmlDocument::NodeAt(std::string_view path) const {
  const std::int32_t number = FindNode(path);
  if (number < 1) return nullptr;
  return &nodes_[static_cast<std::size_t>(number - 1)];
}

bool XmlDocument::RootName(std::string& name) const {
  if (nodes_.empty()) return false;
  name = nodes_.front().name;
  return true;
}

bool XmlDocument::ChildCount(std::string_view path, std::int32_t& count) const {
  const XmlNode* node = NodeAt(path);
  if (node == nullptr) return false;
  count = node->ChildCount();
  return true;
}

bool XmlDocument::ChildNames(std::string_view path, std::vector<std::string>& names) const {
  const XmlNode* node = NodeAt(path);
  if (node == nullptr) return false;
  names.reserve(names.size() + node->children.size());
  for (const std::int32_t child : node->children) names.push_back(nodes_[static_cast<std::size_t>(child - 1)].name);
  return true;
}

bool XmlDocument::NodeText(std::string_view path, std::string& text) const {
  const XmlNode* node = NodeAt(path);
  if (node == nullptr) return false;
  text = node->text;
  return true;
}

bool XmlDocument::AttributeNames(std::string_view path, std::vector<std::string>& names) const {
  const XmlNode* node = NodeAt(path);
  if (node == nullptr) return false;
  names.reserve(names.size() + node->attributes.size());
  for (const XmlAttribute& attribute : node->attributes) names.push_back(attribute.name);
  return true;
}

bool XmlDocument::AttributeValue(std::string_view path, std::string_view key, std::string& value) const {
  const XmlNode* node = NodeAt(path);
  if (node == nullptr) return false;
  // A key starting with "@" picks the Nth attribute by position, counting from 1, so an attribute
  // whose name starts with "@" cannot be reached by name.
  if (!key.empty() && key.front() == '@') {
    const std::int32_t n = ReadStepNumber(key.substr(1));
    if (n < 1 || n > node->AttributeCount()) return false;
    value = node->attributes[static_cast<std::size_t>(n - 1)].value;
    return true;
  }
  for (const XmlAttribute& attribute : node->attributes) {
    if (attribute.name == key) {
      value = attribute.value;
      return true;
    }
  }
  return false;
}

bool XmlDocument::AttributeCount(std::string_view path, std::int32_t& count) const {
  const XmlNode* node = NodeAt(path);
  if (node == nullptr) return false;
  count = node->AttributeCount();
  return true;
}

// Returns 0 both for a node without attributes and for a missing node; found, when given, tells
// the two cases apart.
std::int32_t XmlDocument::AttributeCountValue(std::string_view path, bool* found) const {
  const XmlNode* node = NodeAt(path);
  if (found != nullptr) *found = node != nullptr;
  return node == nullptr ? 0 : node->AttributeCount();
}

bool XmlDocument::NodeName(std::string_view path, std::string& name) const {
  const XmlNode* node = NodeAt(path);
  if (node == nullptr) return false;
  name = node->name;
  return true;
}

bool XmlDocument::GetNode(std::int32_t number, XmlNode& node) const {
  if (number < 1 || number > NodeCount()) return false;
  node = nodes_[static_cast<std::size_t>(number - 1)];
  return true;
}

std::string XmlDocument::ToText(std::string_view encoding, std::string_view line_break,
                                std::string_view indent) const {
  std::string out;
  if (nodes_.empty()) return out;
  // A stored declaration is reused only when no encoding is asked for. Otherwise, or when none was
  // loaded, a fresh head is written with the given or the default encoding.
  if (!encoding.empty() || declaration_.empty()) {
    out.append("<?xml version=\"1.0\" encoding=\"");
    out.append(encoding.empty() ? kDefaultEncoding : encoding);
    out.append("\" standalone=\"yes\"?>");
  } else {
    out.append(declaration_);
  }
  out.append("\r\n");  // the head line always ends in CR LF, whatever line break is asked for
  WriteNode(1, 0, out, line_break, indent);
  return out;
}

bool XmlDocument::WriteNode(std::int32_t number, std::int32_t depth, std::string& out, std::string_view line_break,
                            std::string_view indent) const {
  if (number < 1 || number > NodeCount()) return false;
  if (line_break.empty()) line_break = kDefaultLineBreak;
  if (indent.empty()) indent = kDefaultIndent;
  if (depth < 0) depth = 0;

  // Writes a start tag; a node without children is finished at once.
  // Returns true when the node's children still have to be written.
  auto begin = [&](const XmlNode& node, std::int32_t d) {
    // Example: a leaf without text is written as "<b/>" and one with text "x" as "<b>x</b>", each
    // after the indent repeated d times.
    AppendRepeated(out, indent, d);
    out.push_back('<');
    out.append(node.name);
    for (const XmlAttribute& attribute : node.attributes) {
      out.push_back(' ');
      out.append(attribute.name);
      out.append("=\"");
      out.append(attribute.value);
      out.push_back('"');
    }
    if (node.children.empty()) {
      if (node.text.empty()) {
        out.append("/>");
      } else {
        out.push_back('>');
        out.append(node.text);
        out.append("</").append(node.name).push_back('>');
      }
      return false;
    }
    out.push_back('>');  // a node with children does not write its own text
    out.append(line_break);
    return true;
  };

  // An explicit stack instead of recursion: a deeply nested document must not
  // overflow the call stack.
  struct Frame {
    const XmlNode* node;
    std::size_t next_child;
    std::int32_t depth;
  };
  std::vector<Frame> stack;
  const XmlNode& first = nodes_[static_cast<std::size_t>(number - 1)];
  if (begin(first, depth)) stack.push_back({&first, 0, depth});
  // Example: a root a with one empty child b, at depth 0, gives "<a>", a line break, one indent,
  // "<b/>", a line break and "</a>"; no line break follows the outermost end tag.
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_child < top.node->children.size()) {
      const std::int32_t child_number = top.node->children[top.next_child++];
      const XmlNode& child = nodes_[static_cast<std::size_t>(child_number - 1)];
      const std::int32_t child_depth = top.depth + 1;
      if (begin(child, child_depth)) {
        stack.push_back({&child, 0, child_depth});  // invalidates `top`
      } else {
        // A finished leaf child is followed by its line break here, because begin writes none for
        // it.
        out.append(line_break);
      }
      continue;
    }
    AppendRepeated(out, indent, top.depth);
    out.append("</").append(top.node->name).push_back('>');
    stack.pop_back();
    if (!stack.empty()) out.append(line_break);  // a finished child is followed by a line break
  }
  return true;
}

}  // namespace qlm
