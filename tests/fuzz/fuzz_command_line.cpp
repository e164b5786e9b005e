// libFuzzer target: the command line. Input: the arguments, split at zero
// bytes (at most 32).
// Checks: "--help"/"-h" wins over everything, then "--version"/"-v" (unless
// taken as the folder of a "--data-dir" before it); an error always says
// what is wrong; a run has no argument but one "--data-dir DIR" or
// "--data-dir=DIR" with a non-empty DIR, which is the data folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz_check.h"

using qlm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  if (size > 0) {
    for (const std::string_view part : qlm::fuzz::SplitAt({reinterpret_cast<const char*>(data), size}, '\0')) {
      if (arguments.size() == 32) break;
      arguments.emplace_back(part);
    }
  }
  const qlm::CommandLine line = qlm::ParseCommandLine(arguments);

  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    help = help || arguments[i] == "--help" || arguments[i] == "-h";
    version = version || arguments[i] == "--version" || arguments[i] == "-v";
    if (arguments[i] == "--data-dir") ++i;  // the next one is its folder
  }
  using Action = qlm::CommandLine::Action;
  if (help) {
    Check(line.action == Action::Help);
  } else if (version) {
    Check(line.action == Action::Version);
  }
  Check((line.action == Action::Error) == !line.error.empty());
  if (line.action == Action::Run) {
    const std::string dir = line.dataDir.string();
    if (arguments.empty()) {
      Check(dir.empty());
    } else if (arguments.size() == 1) {
      Check(arguments[0] == "--data-dir=" + dir && !dir.empty());
    } else {
      Check(arguments.size() == 2 && arguments[0] == "--data-dir" && arguments[1] == dir && !dir.empty());
    }
  }
  const std::string usage = qlm::UsageText("quillmarsh");
  Check(usage.starts_with("Usage: quillmarsh") && usage.ends_with("\n"));
  return 0;
}
