// qlm: a command-line window on the program's core objects, for checking
// documents by hand and from scripts.
#include <unistd.h>

#include <array>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/data_folder.h"
#include "command.h"
#include "progress.h"

namespace qlm::tool {
namespace {

// The table is static, so the pointers FindCommand returns stay valid for the whole run. Its order
// is the order the overview lists the commands in.
std::span<const Command> Commands() {
  static const Command commands[] = {
      {"json", "query a JSON text by path", kJsonUsage, RunJson},
      {"xml", "query an XML document by path", kXmlUsage, RunXml},
      {"catalogue", "load the store catalogue into the game list and print it", kCatalogueUsage, RunCatalogue},
      {"prices", "query the price service for offers in the 24 regions", kPricesUsage, RunPrices},
      {"rates", "fetch the 24 exchange rates as \"更新汇率\" does and print them", kRatesUsage, RunRates},
      {"total", "what offers cost together in each region, cheapest first", kTotalUsage, RunTotal},
      {"history", "print the price history of an offer, or prune it", kHistoryUsage, RunHistory},
      {"watch", "the watch list: add, remove, list and check watched games", kWatchUsage, RunWatch},
  };
  return commands;
}

// Matches the exact name, so "JSON" or a prefix such as "js" finds nothing. Callers treat nullptr
// as bad usage.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

void PrintOverview(std::ostream& out) {
  out << "Usage: qlm COMMAND [ARGS...]\n"
         "  or:  qlm help [COMMAND] | --help | --version\n"
         "\n"
         "Commands:\n";
  // Each name is padded to an 11-column field. "json" (4 letters) gets 7 blanks and "catalogue" (9
  // letters) gets the fixed 2, so every summary at least stays separated.
  for (const Command& command : Commands()) {
    // Two blanks at least between name and summary, as help2man reads a list.
    out << "  " << command.name << std::string(command.name.size() < 9 ? 11 - command.name.size() : 2, ' ')
        << command.summary << "\n";
  }
  // The data folder is chosen with the same inputs the commands use, so the overview names the
  // folder this invocation would use.
  out << "\nRun \"qlm COMMAND --help\" for the arguments of a command.\n"
         "\n"
         "Without --data-dir, the commands keep QLM.ini, origin_data.json and\n"
         "QLM.sqlite in the folder of the qlm program when it holds QLM.ini or may\n"
         "be written to, else in $XDG_DATA_HOME/quillmarsh (~/.local/share/quillmarsh),\n"
         "created on first use, as the window program does.\n"
         "\n"
         "Data folder: "
      << DescribeDataFolder(ChooseDataFolder(SystemDataFolderInputs())) << "\n";
}

// Only the first argument is checked for --help, -h, help and --version, in that order. Anything
// after a command name, such as "qlm json --help", is left to that command's own parser.
int Main(std::span<const std::string_view> args, Streams& io) {
  if (args.empty()) {
    io.err << "qlm: no command given\n";
    SuggestHelp(io.err, "");
    return kExitUsage;
  }
  const std::string_view first = args.front();
  if (first == "--help" || first == "-h") {
    PrintOverview(io.out);
    return kExitFound;
  }
  if (first == "help") {
    // "qlm help --help" asks what help does: the overview says it.
    if (args.size() == 1 || (args.size() == 2 && (args[1] == "--help" || args[1] == "-h"))) {
      PrintOverview(io.out);
      return kExitFound;
    }
    // Two or more arguments after "help" leave command null, which is reported as "help takes one
    // command".
    const Command* command = args.size() == 2 ? FindCommand(args[1]) : nullptr;
    if (command == nullptr) {
      io.err << "qlm: " << (args.size() == 2 ? "no such command: " + std::string(args[1]) : "help takes one command")
             << "\n";
      SuggestHelp(io.err, "");
      return kExitUsage;
    }
    io.out << command->usage;
    return kExitFound;
  }
  if (first == "--version") {
    io.out << VersionNotice("qlm");
    return kExitFound;
  }
  const Command* command = FindCommand(first);
  if (command == nullptr) {
    // A leading dash makes the message call the argument an option rather than a command.
    io.err << "qlm: " << (first.starts_with('-') ? "unknown option " : "no such command: ") << first << "\n";
    SuggestHelp(io.err, "");
    return kExitUsage;
  }
  // The command receives its arguments without its own name.
  return command->run(args.subspan(1), io);
}

}  // namespace
}  // namespace qlm::tool

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // argv[0] is skipped when present. With argc of 0 the list is empty, which Main reports as "no
  // command given".
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The progress line is drawn only when standard error is a terminal whose TERM is not "dumb".
  qlm::tool::Progress progress(std::cerr, qlm::tool::Progress::ShouldDrawOn(STDERR_FILENO));
  qlm::tool::Streams io{std::cin, std::cout, std::cerr, progress};
  const int code = qlm::tool::Main(args, io);
  // The progress line is erased before standard output is flushed, so no status text is left
  // beside the output.
  progress.Clear();
  std::cout.flush();
  // A failed write to standard output overrides the command's own status with 2, so a script does
  // not take cut-off output for success.
  if (!std::cout) {
    std::cerr << "qlm: cannot write the output\n";
    return qlm::tool::kExitUsage;
  }
  return code;
}
