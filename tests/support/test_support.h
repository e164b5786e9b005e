#pragma once
// Small helpers shared by the test programs: scratch folders and file access.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qlm::test {

// A fresh folder under the system's temporary directory, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / std::filesystem::path(std::string(name)); }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& file);

// Another process holding the write lock of the SQLite file `file` for
// `seconds`, as a user's own SQL session would: the constructor returns once
// the lock is held (ok() says whether it could be taken); the destructor
// waits for the process to end, which lets the lock go.
class ProcessHoldingLock {
 public:
  ProcessHoldingLock(const std::filesystem::path& file, int seconds);
  ~ProcessHoldingLock();
  ProcessHoldingLock(const ProcessHoldingLock&) = delete;
  ProcessHoldingLock& operator=(const ProcessHoldingLock&) = delete;
  bool ok() const { return ok_; }

 private:
  int pid_ = -1;
  bool ok_ = false;
};

// How a command run by the shell ended, and what it printed.
struct CommandOutcome {
  int status = -1;  // its exit status; -1 when it did not exit (or never ran)
  std::string out;  // standard output
  std::string err;  // standard error, when it went into a file
};
// Runs `command` with /bin/sh and reads its standard output; with `errFile`,
// the command is run with its standard error into that file and `err` holds it.
CommandOutcome RunShellCommand(const std::string& command, const std::filesystem::path& errFile = {});
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Folder of the fixture files under tests/data.
std::filesystem::path TestDataDir();

// Runs `check` as a user without special rights: in a child process that
// drops to the user "nobody" when this process is root (root may write
// anywhere, so a permission would never show), else right here. What
// `check` answers; false when the child could not drop its rights or died.
// The child reports through the answer only: gtest's checks there are lost.
bool RunUnprivileged(const std::function<bool()>& check);

// The rows of `sql` (one text column, NULL read as "NULL") in the history file
// "QLM.sqlite" of `dataFolder`, opened read-only; none when it cannot be read.
std::vector<std::string> HistoryTexts(const std::filesystem::path& dataFolder, const char* sql);

}  // namespace qlm::test
