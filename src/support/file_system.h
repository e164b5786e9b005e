#pragma once
// Whole-file reading and the program's own folder.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace qlm {

// The bytes of `file`; nothing when it cannot be opened or read (a folder
// included), with the reason in `error` when given.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::error_code* error = nullptr);

// The folder of the running executable; the current folder when the system
// does not say.
std::filesystem::path ExecutableFolder();

}  // namespace qlm
