#pragma once
// Where the program keeps "QLM.ini", "origin_data.json" and "QLM.sqlite".
//
//   1. --data-dir DIR, when given;
//   2. else the program's own folder, when it already holds "QLM.ini" or the
//      user may write to it (a build tree, a copy unpacked by hand);
//   3. else the user's data folder of the desktop conventions:
//      $XDG_DATA_HOME/quillmarsh, with $HOME/.local/share standing in for an
//      unset, empty or relative XDG_DATA_HOME (what Qt's
//      QStandardPaths::AppDataLocation names for this program, worked out
//      here without Qt so that qlm finds the same folder).
//
// The window program and qlm both choose with ChooseDataFolder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qlm {

// The folder name under the user's data home.
inline constexpr std::string_view kUserDataFolderName = "quillmarsh";

// Which rule chose a data folder.
enum class DataFolderSource { Given, Program, User };

struct DataFolderChoice {
  std::filesystem::path folder;
  DataFolderSource source = DataFolderSource::Given;
};

// What the choice looks at, so that a test can set each part.
struct DataFolderInputs {
  std::filesystem::path programFolder;  // the executable's folder
  // An environment variable; nullopt when unset.
  std::function<std::optional<std::string>(std::string_view name)> environment;
  // Whether the user may create files in `folder`.
  std::function<bool(const std::filesystem::path& folder)> writable;
};

// The real inputs: ExecutableFolder(), getenv and access(W_OK).
DataFolderInputs SystemDataFolderInputs();

// $XDG_DATA_HOME/quillmarsh, or $HOME/.local/share/quillmarsh; empty when
// neither names an absolute folder.
std::filesystem::path UserDataFolder(const DataFolderInputs& inputs);

// The data folder without --data-dir (rules 2 and 3). Creates nothing. When
// no user folder can be named (no HOME), the program's folder.
DataFolderChoice ChooseDataFolder(const DataFolderInputs& inputs);

// Readies a chosen folder for use: the user's data folder is created on
// first use (mode 0700, as the desktop conventions ask). False, with the
// reason in `error`, when it cannot be created; the other two are left as
// they are.
bool PrepareDataFolder(const DataFolderChoice& choice, std::string* error);

// One line for the help texts: the folder and why it is the one,
// e.g. "/home/ann/.local/share/quillmarsh (the user's data folder)".
std::string DescribeDataFolder(const DataFolderChoice& choice);

}  // namespace qlm
