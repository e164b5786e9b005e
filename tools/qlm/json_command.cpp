// qlm json: answers one path query on a JSON text, as the catalogue parser asks.
#include <cstdint>
#include <iostream>
#include <string>

#include "command.h"
#include "support/json_document.h"

namespace qlm::tool {
namespace {

// Maps each node type to the name printed on the "type:" line. The final "Unknown" is returned
// only for a value outside the enumeration, which no case matches.
std::string_view TypeName(JsonNodeType type) {
  switch (type) {
    case JsonNodeType::Raw: return "Raw";
    case JsonNodeType::Number: return "Number";
    case JsonNodeType::String: return "String";
    case JsonNodeType::Boolean: return "Boolean";
    case JsonNodeType::Object: return "Object";
    case JsonNodeType::Array: return "Array";
    case JsonNodeType::Null: return "Null";
  }
  return "Unknown";
}

}  // namespace

const std::string_view kJsonUsage =
    "Usage: qlm json PATH [--decode] [--count] [FILE]\n"
    "\n"
    "Loads the JSON text in FILE (standard input when FILE is missing or \"-\")\n"
    "and prints the value at PATH followed by a line \"type: NAME\" with its node\n"
    "type (Raw, Number, String, Boolean, Object, Array, Null). PATH is dotted\n"
    "with [N] for array elements, e.g. offers[12].countries.isPurchasable;\n"
    "the empty path \"\" names the whole document.\n"
    "\n"
    "  --decode   unescape strings, booleans as 1/0, containers as their count\n"
    "  --count    print only the number of members or elements at PATH\n"
    "\n"
    "Exit status: 0 found, 1 not found, 2 bad usage or unreadable input.\n";

int RunJson(std::span<const std::string_view> args, Streams& io) {
  ParsedArgs parsed;
  if (!ParseArgs(args, {"--decode", "--count"}, parsed, io)) {
    SuggestHelp(io.err, "json");
    return kExitUsage;
  }
  if (parsed.help) {
    io.out << kJsonUsage;
    return kExitFound;
  }
  const bool count = parsed.flags.contains("--count");
  const bool decode = parsed.flags.contains("--decode");
  // The checks run in this order, and the first one that fails is the one reported. For example,
  // "qlm json --count --decode" with no positionals reports the missing PATH, not the flag clash.
  const char* wrong = parsed.positionals.empty()    ? "json needs a PATH"
                      : parsed.positionals.size() > 2 ? "json takes a PATH and at most one FILE"
                      : count && decode               ? "--count and --decode do not go together"
                                                      : nullptr;
  if (wrong != nullptr) {
    io.err << "qlm: " << wrong << "\n";
    SuggestHelp(io.err, "json");
    return kExitUsage;
  }
  const std::string_view path = parsed.positionals[0];
  std::string text;
  // ReadInput gets an empty name when no FILE follows PATH. A failed read ends the command with
  // exit 2, and nothing more is printed here.
  if (!ReadInput(parsed.positionals.size() > 1 ? parsed.positionals[1] : "", io, text)) return kExitUsage;

  JsonDocument doc;
  doc.LoadText(text);  // false also for an empty object or array, which still answer the empty path

  JsonNodeType type = JsonNodeType::Raw;
  std::int32_t index = 0;
  const std::string value = doc.GetText(path, &type, &index, decode);
  // The result of LoadText is not consulted. Whether the path exists is judged only by the index
  // GetText returns, and a non-positive index means not found.
  if (index <= 0) {
    io.out << "not found\n";
    return kExitNotFound;
  }
  // With --count, the value and type fetched above are not printed. MemberCount is asked
  // separately for the same path.
  if (count) {
    io.out << doc.MemberCount(path) << "\n";
  } else {
    io.out << value << "\n" << "type: " << TypeName(type) << "\n";
  }
  return kExitFound;
}

}  // namespace qlm::tool
