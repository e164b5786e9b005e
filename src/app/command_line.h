#pragma once
// The program's command line: where its data folder is, and the two options
// that only print. Nothing else on the command line changes what the
// program does; anything unknown is an error.
//
//   quillmarsh [--data-dir DIR]
//   quillmarsh --help | -h
//   quillmarsh --version | -v
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/data_folder.h"

namespace qlm {

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  // --data-dir as given (empty when absent: see ChooseDataFolder).
  std::filesystem::path dataDir;
  // What was wrong, for Action::Error.
  std::string error;
};

// Reads the arguments after the program's name. "--data-dir DIR" and
// "--data-dir=DIR" name the data folder (once; an empty name is an error);
// "--help"/"-h" and "--version"/"-v" win over everything else, so that they
// answer even next to a mistake.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

// The text --help prints, ending in a line break; `dataFolder`, when given,
// is named as the folder a run without --data-dir uses.
std::string UsageText(std::string_view programName, std::string_view dataFolder = {});

// What --version prints: "quillmarsh 1.4.0" (the build's version), then the
// copyright, licence, home page and bug tracker, a line each, each line
// ending in a line break. help2man makes the first line the manual page's
// version and the rest its COPYRIGHT part.
std::string VersionNotice(std::string_view programName);

// The data folder of a run: `dataDir` made absolute when given, else
// ChooseDataFolder(inputs), readied by PrepareDataFolder. An empty folder,
// with `error` set, when `dataDir` names no folder or the user's data folder
// cannot be created.
DataFolderChoice ResolveDataFolder(const std::filesystem::path& dataDir, std::string* error,
                                   const DataFolderInputs& inputs = SystemDataFolderInputs());

}  // namespace qlm
