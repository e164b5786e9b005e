/*
 * Unit tests of XmlDocument: loading bytes into numbered nodes, resolving slash paths, the path
 * queries, writing text back and saving to a file. The Loaded and Node helpers wrap LoadBytes and
 * GetNode. A failure in either is recorded with its input, and the test still goes on. Nodes are
 * numbered from 1 in document order, and parent 0 marks a top-level node. Many cases pin down
 * lenient readings of malformed markup, and show that a failed query leaves its out-arguments as
 * they were.
 */
#include "support/xml_document.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace qlm {
namespace {

// a holds b with the text 1, then a self-closing b with x="2".
constexpr std::string_view kThreeNodes = "<a><b>1</b><b x=\"2\"/></a>";

// The document is returned even when loading fails, so EXPECT is used here: gtest's ASSERT macros
// only work in functions returning void.
XmlDocument Loaded(std::string_view bytes) {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadBytes(bytes)) << bytes;
  return doc;
}

// A failed lookup yields a default-constructed node, with the number streamed into the failure
// message.
XmlNode Node(const XmlDocument& doc, std::int32_t number) {
  XmlNode node;
  EXPECT_TRUE(doc.GetNode(number, node)) << number;
  return node;
}

// Numbering follows start tags: a is 1, the b with text is 2 and the self-closing b is 3. children
// holds node numbers, not positions.
TEST(XmlDocument, ThreeNodeDocumentHasItsNodes) {
  const XmlDocument doc = Loaded(kThreeNodes);
  ASSERT_EQ(doc.NodeCount(), 3);

  const XmlNode a = Node(doc, 1);
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.text, "");
  EXPECT_EQ(a.parent, 0);
  EXPECT_EQ(a.children, (std::vector<std::int32_t>{2, 3}));

  const XmlNode b1 = Node(doc, 2);
  EXPECT_EQ(b1.name, "b");
  EXPECT_EQ(b1.text, "1");
  EXPECT_EQ(b1.parent, 1);
  EXPECT_EQ(b1.ChildCount(), 0);

  const XmlNode b2 = Node(doc, 3);
  EXPECT_EQ(b2.name, "b");
  EXPECT_EQ(b2.text, "");
  EXPECT_EQ(b2.parent, 1);
  EXPECT_EQ(b2.attributes, (std::vector<XmlAttribute>{{"x", "2"}}));
  EXPECT_EQ(b2.AttributeCount(), 1);
}

// Each path step is a name, @n for the nth child or #n for a node number. 0 means the first step
// misses the root, and it is case- and space-sensitive. -1 means stepping below a leaf. -2 is a
// malformed @ index. -3 is an @ index beyond the child count, the overflowing one included. -4 is
// a # number that is not a child of the current node: "a/#1" names a itself. -5 is an unknown name
// or an empty step.
TEST(XmlDocument, FindNodeResolvesPathsAndGivesFailureCodes) {
  const XmlDocument doc = Loaded(kThreeNodes);
  struct Case { std::string_view path; std::int32_t expected; };
  const Case cases[] = {
      {"a", 1},      {"@1", 1},      {"#1", 1},      {"a/b", 2},     {"a/@1", 2},     {"a/@2", 3},
      {"a/#2", 2},   {"a/#3", 3},    {"@1/@2", 3},
      {"", 0},       {"b", 0},       {"A", 0},       {"@2", 0},      {"#2", 0},       {"a ", 0},
      {"a/b/x", -1}, {"a/@1/@1", -1},
      {"a/@0", -2},  {"a/@-1", -2},  {"a/@", -2},    {"a/@x", -2},
      {"@1/@3", -3}, {"a/@999999999999", -3},
      {"a/#1", -4},  {"a/#0", -4},   {"a/#999", -4}, {"a/#-3", -4},
      {"a/c", -5},   {"a/B", -5},    {"a/", -5},     {"a//b", -5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doc.FindNode(c.path), c.expected) << "path \"" << c.path << "\"";
  }
}

// StepPath applies one step from a node number. From a leaf (2) or from a number past the last
// node (4), it gives -1.
TEST(XmlDocument, StepPathFromOutsideTheDocumentFails) {
  const XmlDocument doc = Loaded(kThreeNodes);
  EXPECT_EQ(doc.StepPath(0, "a"), 1);
  EXPECT_EQ(doc.StepPath(1, "@2"), 3);
  EXPECT_EQ(doc.StepPath(2, "b"), -1);
  EXPECT_EQ(doc.StepPath(4, "b"), -1);
  EXPECT_EQ(doc.StepPath(-7, "a"), 1);  // anything below 1 stands above the root
}

// A plain name step stops at the first child with that name; reaching the later x takes its
// position, @3.
TEST(XmlDocument, NameFindsTheFirstChildOfThatName) {
  const XmlDocument doc = Loaded("<r><x>first</x><y/><x>second</x></r>");
  std::string text;
  ASSERT_TRUE(doc.NodeText("r/x", text));
  EXPECT_EQ(text, "first");
  ASSERT_TRUE(doc.NodeText("r/@3", text));
  EXPECT_EQ(text, "second");
}

// With or without the space, the slash neither ends up in the name nor becomes an attribute.
TEST(XmlDocument, SelfClosingRootIsOneNodeWithoutTheSlash) {
  for (std::string_view bytes : {"<root/>", "<root />"}) {
    const XmlDocument doc = Loaded(bytes);
    ASSERT_EQ(doc.NodeCount(), 1) << bytes;
    std::string name;
    ASSERT_TRUE(doc.RootName(name));
    EXPECT_EQ(name, "root") << bytes;
    EXPECT_TRUE(Node(doc, 1).attributes.empty()) << bytes;
    EXPECT_EQ(doc.FindNode("root"), 1);
  }
}

// The declaration is kept byte for byte. The CR LF pairs between tags are dropped on load, so r
// has empty text. ToText writes its own line breaks and tab indents instead.
TEST(XmlDocument, DeclarationIsStoredAndCrLfRemoved) {
  const XmlDocument doc = Loaded("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>\r\n<i>1</i>\r\n</r>");
  EXPECT_EQ(doc.Declaration(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  ASSERT_EQ(doc.NodeCount(), 2);
  EXPECT_EQ(Node(doc, 1).name, "r");
  EXPECT_EQ(Node(doc, 1).text, "");
  EXPECT_EQ(Node(doc, 2).parent, 1);
  // The stored declaration heads the text when no encoding is asked for.
  EXPECT_EQ(doc.ToText(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>\r\n\t<i>1</i>\r\n</r>");
}

// The root's text is the bytes from its start tag up to the next tag, with every tab and CR LF
// pair removed.
TEST(XmlDocument, TextAfterStartTagKeepsSpacesAndLoneLineFeeds) {
  struct Case { std::string_view bytes; std::string_view root_text; };
  const Case cases[] = {
      {"<r>  <i/></r>", "  "},
      {"<r>\n<i/></r>", "\n"},
      {"<r>\r\n\t<i/></r>", ""},          // CR LF pairs and tabs go, everywhere
      {"<r>\r<i/></r>", "\r"},            // a lone CR stays
      {"<r>a\tb\r\nc</r>", "abc"},
      {"<r>head<i>1</i>tail</r>", "head"},  // text after a closing tag is lost
  };
  for (const auto& c : cases) {
    const XmlDocument doc = Loaded(c.bytes);
    std::string text = "unset";
    ASSERT_TRUE(doc.NodeText("r", text));
    EXPECT_EQ(text, c.root_text) << c.bytes;
  }
}

TEST(XmlDocument, TabsAndCrLfAreRemovedInsideAttributeValuesToo) {
  const XmlDocument doc = Loaded("<r k=\"a\tb\r\nc\"/>");
  std::string value;
  ASSERT_TRUE(doc.AttributeValue("r", "k", value));
  EXPECT_EQ(value, "abc");
}

// Each case gives the node count and one path whose text must be found.
TEST(XmlDocument, MalformedMarkupIsReadWithoutComplaint) {
  struct Case { std::string_view bytes; std::int32_t count; std::string_view path; std::string_view text; };
  const Case cases[] = {
      {"<a>x>y</a>", 1, "a>x", "y"},                         // the tag ends at the token's last ">"
      {"<a><b>1</c></a>", 2, "a/b", "1"},                    // closing tags are matched by depth only
      {"<a><b>2", 2, "a/b", "2"},                            // unclosed elements end with the bytes
      {"<a><!-- c --><b>3</b></a>", 3, "a/!--/b", "3"},      // a comment reads as a start tag
      {"<a><b x='1'>4</b></a>", 2, "a/b", "4"},              // single quotes are no attributes
      {"leading text<a>5</a>", 1, "a", "5"},
      {"<a>6<b", 2, "a", "6"},                               // a tag without ">" runs to the end
  };
  for (const auto& c : cases) {
    const XmlDocument doc = Loaded(c.bytes);
    EXPECT_EQ(doc.NodeCount(), c.count) << c.bytes;
    std::string text;
    EXPECT_TRUE(doc.NodeText(c.path, text)) << c.bytes;
    EXPECT_EQ(text, c.text) << c.bytes;
  }
}

TEST(XmlDocument, StrayClosingTagKeepsDepthAtZero) {
  // A closing tag with nothing open is ignored: what follows starts at the top.
  XmlDocument doc = Loaded("</x><a><b/></a>");
  ASSERT_EQ(doc.NodeCount(), 2);
  EXPECT_EQ(doc.FindNode("a/b"), 2);

  // Closing a and then two stray tags puts b at the top level beside a. Paths only reach the first
  // top-level node, and ToText writes only that node. The default declaration heads it because
  // none was loaded.
  doc = Loaded("<a/></x></y><b><c/></b>");
  ASSERT_EQ(doc.NodeCount(), 3);
  EXPECT_EQ(Node(doc, 1).parent, 0);
  EXPECT_EQ(Node(doc, 2).parent, 0);  // a second top-level node, out of reach of paths
  EXPECT_EQ(Node(doc, 3).parent, 2);
  EXPECT_EQ(doc.FindNode("b"), 0);
  EXPECT_EQ(doc.FindNode("a/b"), -1);
  EXPECT_EQ(doc.ToText(), "<?xml version=\"1.0\" encoding=\"gb18030\" standalone=\"yes\"?>\r\n<a/>");

  // A load that finds no element fails and leaves the document empty, not holding the previous
  // nodes.
  EXPECT_FALSE(doc.LoadBytes("</a></b>"));
  EXPECT_EQ(doc.NodeCount(), 0);
}

// Starting from a full document shows that a failed load empties everything: every path gives 0,
// lookups fail without writing, and ToText is empty.
TEST(XmlDocument, LoadWithoutElementsFailsAndPathsFail) {
  XmlDocument doc = Loaded(kThreeNodes);
  for (std::string_view bytes : {"", "plain text", "<?xml version=\"1.0\"?>\r\n", "</a>"}) {
    EXPECT_FALSE(doc.LoadBytes(bytes)) << bytes;
    EXPECT_EQ(doc.NodeCount(), 0);
    for (std::string_view path : {"a", "@1", "#1", ""}) EXPECT_EQ(doc.FindNode(path), 0) << path;
    std::string text = "kept";
    EXPECT_FALSE(doc.NodeText("@1", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(doc.RootName(text));
    EXPECT_EQ(doc.ToText(), "");
  }
}

TEST(XmlDocument, EachLoadReplacesThePreviousDocument) {
  XmlDocument doc = Loaded("<?xml version=\"1.0\"?><old><x/><y/></old>");
  // Loading again into the same object replaces its nodes.
  ASSERT_TRUE(doc.LoadBytes("<new><z>1</z></new>"));
  EXPECT_EQ(doc.NodeCount(), 2);
  EXPECT_EQ(doc.FindNode("old"), 0);
  EXPECT_EQ(doc.FindNode("new/z"), 2);
  EXPECT_EQ(doc.Declaration(), "");  // emptied with the old nodes
}

// Each path either misses (a/c, b, the empty path) or fails at a step (a/#1). Every query must
// return false and write nothing.
TEST(XmlDocument, OutArgumentsAreUntouchedOnFailure) {
  const XmlDocument doc = Loaded(kThreeNodes);
  for (std::string_view path : {"a/c", "b", "", "a/#1"}) {
    std::int32_t count = 42;
    std::string text = "kept";
    std::vector<std::string> names{"kept"};
    EXPECT_FALSE(doc.ChildCount(path, count));
    EXPECT_FALSE(doc.NodeText(path, text));
    EXPECT_FALSE(doc.NodeName(path, text));
    EXPECT_FALSE(doc.ChildNames(path, names));
    EXPECT_FALSE(doc.AttributeNames(path, names));
    EXPECT_FALSE(doc.AttributeValue(path, "x", text));
    EXPECT_FALSE(doc.AttributeCount(path, count));
    EXPECT_EQ(count, 42) << path;
    EXPECT_EQ(text, "kept") << path;
    EXPECT_EQ(names, std::vector<std::string>{"kept"}) << path;

    bool found = true;
    // AttributeCountValue reports a miss as 0 and sets found to false.
    EXPECT_EQ(doc.AttributeCountValue(path, &found), 0);
    EXPECT_FALSE(found);
  }
  XmlNode node;
  node.name = "kept";
  // Node numbers run from 1 to NodeCount, so 0 and 4 are both out of range here.
  EXPECT_FALSE(doc.GetNode(0, node));
  EXPECT_FALSE(doc.GetNode(4, node));
  EXPECT_EQ(node.name, "kept");
  // A failed attribute lookup on a node that exists leaves the value too.
  std::string value = "kept";
  // Node a/@2 has one attribute, x. The name y, position @2 and position @0 all miss.
  EXPECT_FALSE(doc.AttributeValue("a/@2", "y", value));
  EXPECT_FALSE(doc.AttributeValue("a/@2", "@2", value));
  EXPECT_FALSE(doc.AttributeValue("a/@2", "@0", value));
  EXPECT_EQ(value, "kept");
}

// An attribute key is either @n for the nth attribute or its name. AttributeCountValue also works
// without the found pointer.
TEST(XmlDocument, PathQueriesAnswerForTheNode) {
  const XmlDocument doc = Loaded("<r><e id=\"7\" kind=\"game\">t</e><f/></r>");
  std::int32_t count = 0;
  EXPECT_TRUE(doc.ChildCount("r", count));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(doc.ChildCount("r/f", count));
  EXPECT_EQ(count, 0);
  std::string name;
  EXPECT_TRUE(doc.NodeName("r/@1", name));
  EXPECT_EQ(name, "e");
  EXPECT_TRUE(doc.AttributeCount("r/e", count));
  EXPECT_EQ(count, 2);
  bool found = false;
  EXPECT_EQ(doc.AttributeCountValue("r/e", &found), 2);
  EXPECT_TRUE(found);
  EXPECT_EQ(doc.AttributeCountValue("r/e"), 2);

  std::vector<std::string> names;
  EXPECT_TRUE(doc.AttributeNames("r/e", names));
  EXPECT_EQ(names, (std::vector<std::string>{"id", "kind"}));

  struct Case { std::string_view key; std::string_view value; };
  const Case cases[] = {{"@1", "7"}, {"@2", "game"}, {"id", "7"}, {"kind", "game"}};
  for (const auto& c : cases) {
    std::string value;
    EXPECT_TRUE(doc.AttributeValue("r/e", c.key, value)) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }
}

// Two calls on a, which has two b children, leave four names. The vector is never cleared first.
TEST(XmlDocument, ChildNamesAppendsWithoutEmptying) {
  const XmlDocument doc = Loaded(kThreeNodes);
  std::vector<std::string> names;
  ASSERT_TRUE(doc.ChildNames("a", names));
  ASSERT_TRUE(doc.ChildNames("a", names));
  EXPECT_EQ(names, (std::vector<std::string>{"b", "b", "b", "b"}));
}

// The region is what follows the tag name. Only double-quoted values count, a value without a
// closing quote is dropped, and a trailing slash adds nothing.
TEST(XmlDocument, ParseAttributesReadsDoubleQuotedPairs) {
  struct Case { std::string_view region; std::vector<XmlAttribute> expected; };
  const Case cases[] = {
      {"", {}},
      {"x=\"1\"", {{"x", "1"}}},
      {"x=\"1\" y=\"\" z=\"a b\"/", {{"x", "1"}, {"y", ""}, {"z", "a b"}}},
      {"x=\"1\"  y=\"2\"", {{"x", "1"}, {" y", "2"}}},  // exactly one separator is skipped
      {"x=\"1\" y=\"unclosed", {{"x", "1"}}},
      {"x='1'", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmlDocument::ParseAttributes(c.region), c.expected) << c.region;
  }
}

// With no declaration loaded, ToText heads the text with a gb18030 standalone declaration, and
// uses CR LF and a tab per level by default.
TEST(XmlDocument, ToTextWritesTheExactBytes) {
  const XmlDocument doc = Loaded("<r><i>1</i></r>");
  EXPECT_EQ(doc.ToText(), "<?xml version=\"1.0\" encoding=\"gb18030\" standalone=\"yes\"?>\r\n<r>\r\n\t<i>1</i>\r\n</r>");

  // Asking for an encoding replaces the loaded declaration entirely. r's own text "lost" is not
  // written because r has children; only leaf elements carry text.
  const XmlDocument nested = Loaded("<?xml version=\"1.0\"?><r a=\"1\" b=\"x y\">lost<s><t>2</t><u/></s><v>3</v></r>");
  EXPECT_EQ(nested.ToText("UTF-8", "\n", "  "),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<r a=\"1\" b=\"x y\">\n"
            "  <s>\n"
            "    <t>2</t>\n"
            "    <u/>\n"
            "  </s>\n"
            "  <v>3</v>\n"
            "</r>");

  // WriteNode appends to out. Node 2 (s) at depth 1 gets one indent string, and its children get
  // two.
  std::string out = "head:";
  EXPECT_TRUE(nested.WriteNode(2, 1, out, "\n", "-"));
  EXPECT_EQ(out, "head:-<s>\n--<t>2</t>\n--<u/>\n-</s>");
  EXPECT_FALSE(nested.WriteNode(99, 0, out));
}

// Prepare is given only a declaration. NewDocument on an empty document keeps it, while on a
// document that has nodes it starts over with the default.
TEST(XmlDocument, NewDocumentMakesARootAndKeepsDeclarationOnlyWhenEmpty) {
  XmlDocument doc;
  std::string bytes = "<?xml version=\"1.0\" encoding=\"big5\"?>";
  doc.Prepare(bytes);
  ASSERT_TRUE(doc.NewDocument("root"));
  EXPECT_EQ(doc.NodeCount(), 1);
  EXPECT_EQ(doc.ToText(), "<?xml version=\"1.0\" encoding=\"big5\"?>\r\n<root/>");

  ASSERT_TRUE(doc.NewDocument("other"));  // it had a node: emptied, declaration gone
  EXPECT_EQ(doc.ToText(), "<?xml version=\"1.0\" encoding=\"gb18030\" standalone=\"yes\"?>\r\n<other/>");

  // Clear drops both the nodes and the stored declaration.
  doc.Clear();
  EXPECT_EQ(doc.NodeCount(), 0);
  EXPECT_EQ(doc.Declaration(), "");
}

// Reloading the original afterwards must not reach the copy's nodes or declaration.
TEST(XmlDocument, CopiesAreIndependent) {
  XmlDocument original = Loaded("<?xml version=\"1.0\"?><r><i>1</i></r>");
  const XmlDocument copy = original;
  ASSERT_TRUE(original.LoadBytes("<other/>"));
  std::string text;
  ASSERT_TRUE(copy.NodeText("r/i", text));
  EXPECT_EQ(text, "1");
  EXPECT_EQ(copy.Declaration(), "<?xml version=\"1.0\"?>");
  EXPECT_EQ(original.NodeCount(), 1);
}

// 200,000 unclosed n tags form one chain, each node the parent of the next. WriteNode from the
// second-to-last node writes just the last two.
TEST(XmlDocument, DeepNestingIsHandled) {
  constexpr int kDepth = 200000;
  std::string bytes;
  for (int i = 0; i < kDepth; ++i) bytes += "<n>";
  XmlDocument doc = Loaded(bytes);
  EXPECT_EQ(doc.NodeCount(), kDepth);
  EXPECT_EQ(Node(doc, kDepth).parent, kDepth - 1);
  std::string out;
  EXPECT_TRUE(doc.WriteNode(kDepth - 1, 0, out));
  EXPECT_EQ(out, "<n>\r\n\t<n/>\r\n</n>");
  const XmlDocument copy = doc;  // copying and destroying are flat, too
  EXPECT_EQ(copy.NodeCount(), kDepth);
}

// An answer shaped like the price service's, with a few hundred entries,
// read the way the price query reads it, then written and read again.
TEST(XmlDocument, PriceAnswerRoundTrip) {
  // Every seventh entry has no rating, so its finalTotalAmount lookup fails and price keeps its
  // "0".
  constexpr int kEntries = 400;
  std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<offerRatingResults>";
  for (int n = 1; n <= kEntries; ++n) {
    answer += "<offerRatingResult><offerId>Origin.OFR.50.000" + std::to_string(n) + "</offerId>";
    if (n % 7 != 0) {
      answer += "<rating><originalTotalPrice>99.00</originalTotalPrice><finalTotalAmount>" + std::to_string(n) +
                ".99</finalTotalAmount><currency>TWD</currency></rating>";
    }
    answer += "<isFree>false</isFree></offerRatingResult>";
  }
  answer += "</offerRatingResults>";

  XmlDocument doc;  // one document reused, as over the 24 regions
  // Three loads into one object check that reloading gives the same answers each time.
  for (int region = 0; region < 3; ++region) {
    ASSERT_TRUE(doc.LoadBytes(answer));
    std::int32_t entries = 0;
    ASSERT_TRUE(doc.ChildCount("offerRatingResults", entries));
    ASSERT_EQ(entries, kEntries);
    for (int n = 1; n <= entries; ++n) {
      // Entries are reached by position, @1 to @400, as the reading loop counts them.
      const std::string entry = "offerRatingResults/@" + std::to_string(n);
      std::string offer_id;
      ASSERT_TRUE(doc.NodeText(entry + "/offerId", offer_id));
      EXPECT_EQ(offer_id, "Origin.OFR.50.000" + std::to_string(n));
      std::string price = "0";
      const bool has_price = doc.NodeText(entry + "/rating/finalTotalAmount", price);
      EXPECT_EQ(has_price, n % 7 != 0) << n;
      EXPECT_EQ(price, has_price ? std::to_string(n) + ".99" : "0");
    }
  }

  // The loaded UTF-8 declaration is kept, and indentation is added. rfind from position 0 tests
  // that the text starts with this prefix.
  const std::string text = doc.ToText();
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<offerRatingResults>\r\n\t"
                       "<offerRatingResult>\r\n\t\t<offerId>Origin.OFR.50.0001</offerId>\r\n",
                       0),
            0u);
  // Reading the written text gives identical nodes, because the added tabs and CR LF pairs are
  // removed again on load. Writing once more gives the same bytes.
  XmlDocument again;
  ASSERT_TRUE(again.LoadBytes(text));
  ASSERT_EQ(again.NodeCount(), doc.NodeCount());
  for (std::int32_t k = 1; k <= doc.NodeCount(); ++k) EXPECT_EQ(Node(again, k), Node(doc, k)) << k;
  EXPECT_EQ(again.ToText(), text);
}

// An empty document makes SaveFile fail without creating the file.
TEST(XmlDocument, SaveFileWritesTheTextAndReplacesTheFile) {
  const test::TempDir dir;
  const auto file = dir / "out.xml";
  XmlDocument doc;
  EXPECT_FALSE(doc.SaveFile(file));  // empty document: nothing written
  EXPECT_FALSE(std::filesystem::exists(file));

  // Old contents longer than the new text, plus mode 0640, check that the file is fully replaced
  // and keeps its permissions.
  test::WriteFileBytes(file, "old contents that are longer than the new ones");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(doc.LoadBytes("<r><i>1</i></r>"));
  ASSERT_TRUE(doc.SaveFile(file, "UTF-8", "\n", " "));
  EXPECT_EQ(test::ReadFileBytes(file), doc.ToText("UTF-8", "\n", " "));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // Only the file itself is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// Each failing save leaves the folder as it was. A missing folder, a path that names only a
// folder, and a non-empty folder all fail.
TEST(XmlDocument, SaveFileFailsCleanly) {
  const test::TempDir dir;
  XmlDocument doc = Loaded("<r/>");
  EXPECT_FALSE(doc.SaveFile(dir / "missing-folder" / "out.xml"));
  EXPECT_FALSE(doc.SaveFile(dir.path() / ""));  // a folder name, no file name

  const auto folder = dir / "taken";
  std::filesystem::create_directory(folder);
  test::WriteFileBytes(folder / "inside", "x");
  EXPECT_FALSE(doc.SaveFile(folder));  // a non-empty folder cannot be replaced by a file
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace qlm
