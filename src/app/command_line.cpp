/*
 * Turns the arguments into a CommandLine, prints the help and version texts, and resolves the data
 * folder for a run. ParseCommandLine records only the first mistake, then lets --help or --version
 * replace it. ResolveDataFolder either checks a given --data-dir folder or falls back to
 * ChooseDataFolder and then PrepareDataFolder.
 */
#include "app/command_line.h"

#include <system_error>

#include "app/identity.h"
#include "app/startup.h"

namespace qlm {

namespace {

constexpr std::string_view kDataDirOption = "--data-dir";

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine result;
  bool dataDirSeen = false;
  auto fail = [&result](std::string error) {
    // The first mistake is the one reported.
    if (result.action == CommandLine::Action::Run) {
      result.action = CommandLine::Action::Error;
      result.error = std::move(error);
    }
  };
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version" || argument == "-v") {
      version = true;
    } else if (argument == kDataDirOption || argument.starts_with(std::string(kDataDirOption) + "=")) {
      std::string value;
      if (argument == kDataDirOption) {
        if (i + 1 >= arguments.size()) {
          fail("--data-dir needs a folder");
          continue;
        }
        // The next argument is taken as the folder even when it starts with "-", so "--data-dir
        // --help" names a folder called "--help" and does not ask for help.
        value = arguments[++i];
      } else {
        value = argument.substr(kDataDirOption.size() + 1);
      }
      if (dataDirSeen) {
        fail("--data-dir given twice");
      } else if (value.empty()) {
        fail("--data-dir needs a folder");
      }
      // Set even after a failure, so a third occurrence still counts as a repeat; dataDir is kept
      // only while no error has been recorded.
      dataDirSeen = true;
      if (result.action == CommandLine::Action::Run) result.dataDir = value;
    } else {
      fail("unknown argument: " + argument);
    }
  }
  // Help beats version, and both replace an Error action, so "-x -h" gives Help.
  if (help) {
    result.action = CommandLine::Action::Help;
  } else if (version) {
    result.action = CommandLine::Action::Version;
  }
  // Drops the error text that was left behind when help or version replaced Error.
  if (result.action != CommandLine::Action::Error) result.error.clear();
  return result;
}

std::string UsageText(std::string_view programName, std::string_view dataFolder) {
  std::string text = "Usage: ";
  text += programName;
  text +=
      " [--data-dir DIR]\n"
      "\n"
      "Compares a game's price across 24 regional editions of the store.\n"
      "\n"
      "  --data-dir DIR  folder of QLM.ini (rates and endpoints), origin_data.json\n"
      "                  (the catalogue's local copy) and QLM.sqlite (price history);\n"
      "                  default: the program's own folder when it holds QLM.ini or\n"
      "                  may be written to, else $XDG_DATA_HOME/quillmarsh\n"
      "                  (~/.local/share/quillmarsh), created on first use\n"
      "  -h, --help      show this help and exit\n"
      "  -v, --version   show the version and exit\n";
  if (!dataFolder.empty()) {
    text += "\nData folder: ";
    text += dataFolder;
    text += '\n';
  }
  return text;
}

std::string VersionNotice(std::string_view programName) {
  std::string text(programName);
  text.append(" ").append(kVersionText).append("\n");
  text.append(kCopyright).append("\n");
  text.append("Licence: ").append(kLicence).append("\n");
  text.append("Home page: ").append(kHomeAddress).append("\n");
  text.append("Report bugs: ").append(kBugAddress).append("\n");
  return text;
}

DataFolderChoice ResolveDataFolder(const std::filesystem::path& dataDir, std::string* error,
                                   const DataFolderInputs& inputs) {
  if (dataDir.empty()) {
    DataFolderChoice choice = ChooseDataFolder(inputs);
    if (!PrepareDataFolder(choice, error)) return {};
    return choice;
  }
  std::error_code code;
  // A relative --data-dir is resolved against the current folder; a failed resolution and a path
  // that is not a folder both give the same "does not exist" message.
  const std::filesystem::path folder = std::filesystem::absolute(dataDir, code);
  if (code || !std::filesystem::is_directory(folder, code)) {
    if (error) *error = "the data folder " + dataDir.string() + " does not exist";
    return {};
  }
  // lexically_normal removes "." and ".." parts without touching the disk, and no folder is
  // created for a given path.
  return {folder.lexically_normal(), DataFolderSource::Given};
}

}  // namespace qlm
