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

#include "support/file_system.h"

namespace qlm {

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  // --data-dir as given (empty when absent: the executable's folder).
  std::filesystem::path dataDir;
  // What was wrong, for Action::Error.
  std::string error;
};

// Reads the arguments after the program's name. "--data-dir DIR" and
// "--data-dir=DIR" name the data folder (once; an empty name is an error);
// "--help"/"-h" and "--version"/"-v" win over everything else, so that they
// answer even next to a mistake.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

// The text --help prints, ending in a line break.
std::string UsageText(std::string_view programName);

// "quillmarsh 1.3.9" (the build's version) and a line break.
std::string VersionLine(std::string_view programName);

// The data folder of a run: `dataDir` made absolute when given, else the
// executable's folder. Empty with `error` set when `dataDir` names no folder.
std::filesystem::path ResolveDataFolder(const std::filesystem::path& dataDir, std::string* error);

}  // namespace qlm
