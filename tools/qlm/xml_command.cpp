// qlm xml: answers one path query on an XML document, as the price query asks.
#include <cstdint>
#include <iostream>
#include <string>

#include "command.h"
#include "support/xml_document.h"

namespace qlm::tool {

const std::string_view kXmlUsage =
    "Usage: qlm xml PATH [--count] [FILE]\n"
    "\n"
    "Loads the XML document in FILE (standard input when FILE is missing or \"-\")\n"
    "and prints the text of the element at PATH, or with --count its number of\n"
    "child elements. PATH is slash-separated: the root's name (or @1), then a\n"
    "child's name, @N for the N-th child or #N for node number N, e.g.\n"
    "offerRatingResults/@2/rating/finalTotalAmount.\n"
    "\n"
    "When PATH does not resolve it prints \"not found: CODE\" with the lookup's\n"
    "failure code (0 root not named, -1 no children, -2 @N below 1,\n"
    "-3 @N beyond the children, -4 #N not a child, -5 no child of that name).\n"
    "\n"
    "Exit status: 0 found, 1 not found, 2 bad usage or unreadable input.\n";

// Runs the xml subcommand and returns the exit status that the usage text lists: kExitUsage for
// argument or read failures, kExitNotFound when the path does not resolve, and kExitFound
// otherwise, including for --help.
int RunXml(std::span<const std::string_view> args, Streams& io) {
  ParsedArgs parsed;
  if (!ParseArgs(args, {"--count"}, parsed, io)) {
    SuggestHelp(io.err, "xml");
    return kExitUsage;
  }
  if (parsed.help) {
    io.out << kXmlUsage;
    return kExitFound;
  }
  // Exactly one or two positionals are accepted: PATH first, then an optional FILE.
  if (parsed.positionals.empty() || parsed.positionals.size() > 2) {
    io.err << "qlm: " << (parsed.positionals.empty() ? "xml needs a PATH" : "xml takes a PATH and at most one FILE")
           << "\n";
    SuggestHelp(io.err, "xml");
    return kExitUsage;
  }
  const std::string_view path = parsed.positionals[0];
  std::string bytes;
  // When no FILE is given, an empty name is passed to ReadInput, which fills bytes on success.
  if (!ReadInput(parsed.positionals.size() > 1 ? parsed.positionals[1] : "", io, bytes)) return kExitUsage;

  XmlDocument doc;
  if (!doc.LoadBytes(bytes)) io.err << "qlm: no XML element in the input\n";

  // FindNode returns a node number of 1 or more on success, or 0 or a negative failure code, as
  // the usage text explains.
  const std::int32_t number = doc.FindNode(path);
  if (number < 1) {
    // The failure code is printed unchanged, so the scripts that call this can tell the causes
    // apart.
    io.out << "not found: " << number << "\n";
    return kExitNotFound;
  }
  if (parsed.flags.contains("--count")) {
    // count starts at 0, so 0 is printed if ChildCount does not set it.
    std::int32_t count = 0;
    doc.ChildCount(path, count);
    io.out << count << "\n";
  } else {
    std::string text;
    doc.NodeText(path, text);
    io.out << text << "\n";
  }
  return kExitFound;
}

}  // namespace qlm::tool
