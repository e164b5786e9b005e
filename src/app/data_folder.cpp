/*
 * Decides where the data lives and readies it. SystemDataFolderInputs supplies the real executable
 * folder, environment lookup and write check. ChooseDataFolder applies them to pick the program
 * folder or the user folder from UserDataFolder, and PrepareDataFolder creates only a user folder.
 * DescribeDataFolder labels the choice for the help texts.
 */
#include "app/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "state/endpoint_settings.h"
#include "support/file_system.h"

namespace qlm {

DataFolderInputs SystemDataFolderInputs() {
  DataFolderInputs inputs;
  inputs.programFolder = ExecutableFolder();
  inputs.environment = [](std::string_view name) -> std::optional<std::string> {
    // A null from getenv means unset; a set but empty value is passed on, and UserDataFolder
    // rejects it.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  inputs.writable = [](const std::filesystem::path& folder) {
    // X_OK is checked as well as W_OK because creating files in a folder also needs search
    // permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
  };
  return inputs;
}

std::filesystem::path UserDataFolder(const DataFolderInputs& inputs) {
  const auto absolute = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    if (!inputs.environment) return std::nullopt;
    const std::optional<std::string> value = inputs.environment(name);
    // The conventions ignore a relative value: it would depend on the
    // folder the program happens to be started in.
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
  };
  // For example, HOME=/home/u with no usable XDG_DATA_HOME gives /home/u/.local/share/quillmarsh.
  if (const auto dataHome = absolute("XDG_DATA_HOME")) return *dataHome / std::string(kUserDataFolderName);
  if (const auto home = absolute("HOME")) return *home / ".local" / "share" / std::string(kUserDataFolderName);
  return {};
}

DataFolderChoice ChooseDataFolder(const DataFolderInputs& inputs) {
  const std::filesystem::path& program = inputs.programFolder;
  std::error_code error;
  const bool holdsSettings = std::filesystem::is_regular_file(SettingsFilePath(program), error);
  // An existing QLM.ini keeps the program folder even when that folder is read-only; a missing
  // writable check counts as not writable.
  if (holdsSettings || (inputs.writable && inputs.writable(program))) {
    return {program, DataFolderSource::Program};
  }
  std::filesystem::path user = UserDataFolder(inputs);
  // With no absolute XDG_DATA_HOME or HOME, the program folder is used even though it failed the
  // write check.
  if (user.empty()) return {program, DataFolderSource::Program};
  return {std::move(user), DataFolderSource::User};
}

bool PrepareDataFolder(const DataFolderChoice& choice, std::string* error) {
  if (choice.source != DataFolderSource::User) return true;
  std::error_code code;
  if (std::filesystem::is_directory(choice.folder, code)) return true;
  // The parents (~/.local/share) as the system makes them; the folder
  // itself for this user only.
  std::filesystem::create_directories(choice.folder.parent_path(), code);
  // EEXIST is accepted, so a folder created by another process in the meantime is not an error.
  if (::mkdir(choice.folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create the data folder " + choice.folder.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string DescribeDataFolder(const DataFolderChoice& choice) {
  std::string text = choice.folder.string();
  switch (choice.source) {
    case DataFolderSource::Given:
      text += " (given with --data-dir)";
      break;
    case DataFolderSource::Program:
      text += " (the program's own folder)";
      break;
    case DataFolderSource::User:
      text += " (the user's data folder)";
      break;
  }
  return text;
}

}  // namespace qlm
