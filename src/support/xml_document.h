#pragma once
// XmlDocument: a small reader and writer for the plain XML the store's price
// service answers with. A document is a flat list of element nodes numbered
// from 1 in document order; queries name a node by a slash-separated path.
//
// What it reads: elements, double-quoted attributes, text and an optional
// "<?...?>" declaration at the head. It decodes no character references or
// entities, and it does not know comments, CDATA sections or DOCTYPEs: such
// markup is read as if it were a start tag. Malformed markup is never
// reported; the reader makes the most of it and never stops the program.
//
// Paths: segments separated by "/". The first segment must name the root
// (node 1) by its exact name, or be "@1" or "#1". Every later segment is
//   "@N"   the N-th child element of the current node, whatever its name;
//   "#N"   node number N, which must be a child of the current node;
//   name   the first child element with exactly that name (case-sensitive).
// N is read like atoi: an optional sign and the leading digits; no digits
// give 0. "offerRatingResults/@3/rating/finalTotalAmount" costs a constant
// amount of work per step for "@N" and "#N", and a scan of one node's
// children for a name, so an answer with hundreds of entries stays linear.
//
// Failure codes of FindNode and StepPath (a valid result is 1 or more):
//    0  empty path, or the first segment does not name the root (also for
//       every path on an empty document, e.g. after a load that failed)
//   -1  the current node has no children
//   -2  "@N" with N below 1
//   -3  "@N" with N beyond the number of children
//   -4  "#N" where node N is not a child of the current node, including N of
//       0 or below and N beyond the node count
//   -5  no child of that name
//
// Every operation that takes a path fails when FindNode gives less than 1;
// it then returns false (or 0) and leaves its output arguments untouched, so a
// caller that reuses an output variable must reset it or test the result.
//
// Thread safety: none inside; one thread at a time per instance. Copying
// copies all nodes (a deep copy); copies are independent.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

struct XmlAttribute {
  std::string name;
  std::string value;

  friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

// One element. Texts are the document's bytes as they stood; nothing is
// converted, trimmed or unescaped.
struct XmlNode {
  std::int32_t number = 0;                  // own 1-based position in the document
  std::string name;
  std::string text;                         // text right after the start tag; empty if none
  std::vector<XmlAttribute> attributes;     // in the order written in the start tag
  std::int32_t parent = 0;                  // 0 for a top-level node
  std::vector<std::int32_t> children;       // child numbers, in document order

  std::int32_t AttributeCount() const { return static_cast<std::int32_t>(attributes.size()); }
  std::int32_t ChildCount() const { return static_cast<std::int32_t>(children.size()); }

  friend bool operator==(const XmlNode&, const XmlNode&) = default;
};

class XmlDocument {
 public:
  XmlDocument() = default;

  // Empties the document if it has nodes (which also forgets the declaration),
  // then makes node 1 named `root_name` with nothing else. Always true.
  bool NewDocument(std::string_view root_name);

  // Reads `bytes` (a copy of them: Prepare then Parse). True when at least one
  // element was read. The document is emptied first if it has nodes.
  // Documents of 2 GiB or more are refused (false, no nodes) because node
  // numbers are 32-bit.
  bool LoadBytes(std::string_view bytes);

  // Writes ToText(...) to `file`, replacing it. False without writing for an
  // empty document. The text goes to a temporary file beside `file` that is
  // flushed and then renamed over it, so a failed or interrupted save leaves
  // the old file whole; a symbolic link is followed and its target replaced.
  // An existing file keeps its permission bits. False on any failure (the
  // temporary file is then removed).
  bool SaveFile(const std::filesystem::path& file, std::string_view encoding = {},
                std::string_view line_break = {}, std::string_view indent = {}) const;

  // Readies raw bytes for Parse, in place: removes every CR LF pair and every
  // tab (lone LF bytes and spaces stay), and when the bytes hold "<?" followed
  // later by "?>", stores that declaration and drops everything before the
  // first "<" after it. Without "<?" (or without a "?>" after it) nothing else
  // changes and the stored declaration stays as it was.
  void Prepare(std::string& bytes);

  // Replaces the nodes by the elements of prepared bytes; true when there is
  // at least one. Every "<" starts a tag token; text after a closing tag is
  // dropped, closing tags are matched by depth only, never by name. A closing
  // tag with no open element (depth already 0) is ignored: the depth stays 0,
  // so elements after it become further top-level nodes. A tag token without
  // any ">" runs to its end.
  bool Parse(std::string_view prepared);

  // One element as Parse reads it, without keeping it: views into the
  // prepared bytes, valid during the call only.
  struct ElementView {
    std::int32_t number = 0;  // as the node's number would be
    std::int32_t parent = 0;  // 0 for a top-level element
    std::string_view name;
    std::string_view text;
    bool closed = false;  // a self-closing tag with its ">" ("<a/>"): the element ends here
  };
  // An end tag as Parse matches it: to the element open at its depth, never
  // by name.
  struct EndTagView {
    std::int32_t number = 0;  // the element it ends
    bool whole = false;       // the tag has its ">"; bytes cut inside "</a" have not
  };
  // Reads `bytes` as LoadBytes does and hands each element to `visit` in
  // document order instead of keeping it (attributes are not read), and each
  // end tag that ends an element to `endTag` (when given); the document is
  // left empty. For a reader that wants a few elements of a large answer:
  // memory stays near the size of the bytes, whatever their number of
  // elements. True when there was at least one element.
  bool ScanBytes(std::string_view bytes, const std::function<void(const ElementView&)>& visit,
                 const std::function<void(const EndTagView&)>& endTag = {});

  // The attributes of an attribute region (the bytes between the name's
  // space and the tag's ">"): each name="value" in turn; a value without a
  // closing quote is dropped and ends the reading. Single quotes are not
  // recognised.
  static std::vector<XmlAttribute> ParseAttributes(std::string_view region);

  // Removes all nodes and the declaration.
  void Clear();

  // The number of the node at `path`, or a failure code (0 or below, see top).
  std::int32_t FindNode(std::string_view path) const;

  // One step of a path from node `current` (0 is the position above the root;
  // a number beyond the node count has no children and gives -1).
  std::int32_t StepPath(std::int32_t current, std::string_view segment) const;

  // False for an empty document, else true and the name of node 1.
  bool RootName(std::string& name) const;

  bool ChildCount(std::string_view path, std::int32_t& count) const;

  // Appends the names of the node's children to `names` (not emptied first).
  bool ChildNames(std::string_view path, std::vector<std::string>& names) const;

  bool NodeText(std::string_view path, std::string& text) const;

  // Appends the node's attribute names to `names` (not emptied first).
  bool AttributeNames(std::string_view path, std::vector<std::string>& names) const;

  // `key` "@N": the N-th attribute's value (1 <= N <= count); any other key:
  // the value of the first attribute named exactly `key`.
  bool AttributeValue(std::string_view path, std::string_view key, std::string& value) const;

  bool AttributeCount(std::string_view path, std::int32_t& count) const;

  // The node's attribute count, or 0 when the path fails; `found`, if given,
  // tells which.
  std::int32_t AttributeCountValue(std::string_view path, bool* found = nullptr) const;

  bool NodeName(std::string_view path, std::string& name) const;

  // False when `number` is not 1..NodeCount(); else a copy of that node,
  // replacing what `node` held.
  bool GetNode(std::int32_t number, XmlNode& node) const;

  std::int32_t NodeCount() const { return static_cast<std::int32_t>(nodes_.size()); }

  // The last declaration read by Prepare, from "<?" to "?>", or empty.
  const std::string& Declaration() const { return declaration_; }

  // The document as text; empty for an empty document. The head line is
  //   <?xml version="1.0" encoding="ENC" standalone="yes"?>
  // with `encoding` when given (non-empty), else the stored declaration
  // unchanged, else the head line with "gb18030"; it is always followed by
  // CR LF. `line_break` defaults to CR LF and `indent` to one tab (an empty
  // argument means the default). Only node 1 and its descendants are
  // written; nothing is escaped; no line break follows the root's end tag.
  std::string ToText(std::string_view encoding = {}, std::string_view line_break = {},
                     std::string_view indent = {}) const;

  // Appends node `number` and its descendants to `out` at depth `depth`
  // (indent repeated depth times before each tag), as ToText writes them.
  // Empty `line_break` and `indent` mean "\r\n" and "\t". False (nothing
  // written) when the number is not a node.
  bool WriteNode(std::int32_t number, std::int32_t depth, std::string& out, std::string_view line_break = {},
                 std::string_view indent = {}) const;

 private:
  const XmlNode* NodeAt(std::string_view path) const;
  // Parse's reading: visit(ElementView, attribute region) for each element
  // (the region is a null view when the tag has none) and endTag(EndTagView)
  // for each end tag that ends one. Gives the count.
  template <class Visit, class EndTag>
  static std::int32_t ScanPrepared(std::string_view prepared, Visit&& visit, EndTag&& endTag);

  std::vector<XmlNode> nodes_;  // node k is nodes_[k - 1]
  std::string declaration_;
};

}  // namespace qlm
