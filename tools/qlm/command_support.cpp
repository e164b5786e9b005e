// What several subcommands share: reading option values and base addresses,
// and readying the state of a data folder.
#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/data_folder.h"
#include "app/startup.h"
#include "command.h"
#include "progress.h"
#include "state/app_state.h"
#include "state/endpoint_settings.h"
#include "support/file_system.h"
#include "support/record_text.h"

namespace qlm::tool {

// args[i] must be in range. Without a value to take, an argument that starts with '-' is reported
// as an unknown option and any other as an unexpected argument.
bool TakeOptionValue(std::span<const std::string_view> args, std::size_t& i, bool takesValue, std::string_view& value,
                     Streams& io) {
  const std::string_view arg = args[i];
  if (!takesValue) {
    io.err << "qlm: " << (arg.starts_with('-') ? "unknown option " : "unexpected argument ") << arg << "\n";
    return false;
  }
  // The option is the last argument, so there is nothing to take as its value.
  if (i + 1 >= args.size()) {
    io.err << "qlm: " << arg << " needs a value\n";
    return false;
  }
  // Moves `i` onto the value so that the caller's loop skips it: for ["--format", "json"] with i =
  // 0, value becomes "json", i becomes 1, and the loop's ++i goes on at 2.
  value = args[++i];
  return true;
}

bool WalkArguments(std::span<const std::string_view> args, std::span<const std::string_view> valued, bool& help,
                   Streams& io, const std::function<bool(std::string_view argument)>& positional,
                   const std::function<bool(std::string_view option, std::string_view value)>& option) {
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Anything shorter than two characters, such as "-" or an empty argument, is positional, and
    // after "--" every argument is, including "--help".
    if (optionsDone || arg.size() < 2 || arg.front() != '-') {
      if (!positional(arg)) return false;
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    // Help does not stop the walk, so a later unknown option still makes the parse fail.
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    // Only an exact name takes a value, so "--format=json" is not in `valued` and is refused as an
    // unknown option.
    const bool takesValue = std::find(valued.begin(), valued.end(), arg) != valued.end();
    std::string_view value;
    if (!TakeOptionValue(args, i, takesValue, value, io)) return false;
    if (!option(arg, value)) return false;
  }
  return true;
}

bool ReadOutputFormat(std::string_view value, OutputFormat& format, Streams& io) {
  if (value == "tsv" || value == "json" || value == "csv") {
    // On a refused value `format` keeps what it held before.
    format = value == "tsv" ? OutputFormat::Tsv : value == "json" ? OutputFormat::Json : OutputFormat::Csv;
    return true;
  }
  io.err << "qlm: --format must be tsv, json or csv\n";
  return false;
}

void WriteTsvField(std::ostream& out, std::string_view text) {
  std::string field;
  AppendTsvField(field, text);
  out << field;
}

void WriteJsonString(std::ostream& out, std::string_view text) {
  std::string string;
  AppendOutputJsonString(string, text);
  out << string;
}

// `base` is changed only when the value normalises; a refused value leaves it as it was.
bool ReadBaseAddress(std::string_view option, std::string_view value, std::string_view example,
                     std::optional<std::string>& base, Streams& io) {
  std::optional<std::string> normal = NormalizeBaseUrl(value);
  if (!normal) {
    io.err << "qlm: " << option << " needs an http(s) base address such as " << example << ", not " << value << "\n";
    return false;
  }
  base = std::move(normal);
  return true;
}

void SuggestHelp(std::ostream& err, std::string_view command) {
  // For "prices" this prints "Try 'qlm prices --help'."; an empty command drops the space and
  // gives "Try 'qlm --help'.".
  err << "Try 'qlm " << command << (command.empty() ? "" : " ") << "--help'.\n";
}

// "Usage: qlm prices OFFERID\n" yields "prices"; without the prefix the result is empty, which
// SuggestHelp turns into the top-level hint. With neither a blank nor a line break, find_first_of
// gives npos and the rest of the text is taken.
std::string_view UsageCommand(std::string_view usage) {
  constexpr std::string_view kPrefix = "Usage: qlm ";
  if (!usage.starts_with(kPrefix)) return {};
  usage.remove_prefix(kPrefix.size());
  return usage.substr(0, usage.find_first_of(" \n"));
}

// Follows the same steps as the CommandContext constructor, but into an AppState and with no
// --store or --ca-file values laid over the settings.
void LoadDataFolderState(AppState& state, const std::optional<std::filesystem::path>& dataDir, Streams& io) {
  if (dataDir) {
    state.dataFolder = *dataDir;
  } else {
    const DataFolderChoice choice = ChooseDataFolder(SystemDataFolderInputs());
    std::string error;
    // A folder that cannot be made is reported; what needs it then fails
    // where it reads or writes, each with its own message.
    if (!PrepareDataFolder(choice, &error)) io.err << "qlm: " << error << "\n";
    state.dataFolder = choice.folder;
  }
  // Derived only after the folder is settled, because the default folder is known only once
  // ChooseDataFolder has run.
  const std::filesystem::path settingsFile = SettingsFilePath(state.dataFolder);
  std::vector<std::string> warnings;
  state.endpoints = ReadEndpointSettings(settingsFile, &warnings);
  state.network = ReadNetworkSettings(settingsFile, &warnings);
  for (const std::string& warning : warnings) io.err << "qlm: " << warning << "\n";
  // A request that gets no answer says why (a refused certificate, an
  // unreadable CA file, a time-out) on standard error, one whole line at a
  // time whichever thread asks.
  Progress& progress = io.progress;
  // The lambda keeps a reference to io.progress, so that Progress must outlive `state.network` for
  // as long as requests may log.
  state.network.failureLog = [&progress](const std::string& line) { progress.Line("qlm: " + line); };
}

}  // namespace qlm::tool
