/*
 * Test helpers that use the operating system directly. They provide a scratch folder that is
 * removed on destruction, a forked child that holds a SQLite write lock while the parent goes on,
 * and shell commands run through popen with their output captured. They also read and write whole
 * files, run a check in a child that has dropped root, and make read-only queries of the history
 * database. The forking helpers hear from their child only through a one-byte pipe or its exit
 * status.
 */
#include "test_support.h"

#include <grp.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace qlm::test {

// Up to 100 random names are tried. create_directory returns false for a name that already exists,
// so a clash just moves on to the next name.
TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("qlm-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// The error_code overload keeps the destructor from throwing when the folder cannot be removed.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The parent blocks reading the child's one byte, so the constructor returns only after BEGIN
// IMMEDIATE was tried. ok_ stays false if pipe or fork fails, or if the child never writes.
ProcessHoldingLock::ProcessHoldingLock(const std::filesystem::path& file, int seconds) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const char locked = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK ? '1' : '0';
    (void)::write(ready[1], &locked, 1);
    ::sleep(static_cast<unsigned>(seconds));
    _exit(0);  // the lock goes with the process
  }
  ::close(ready[1]);
  char locked = '0';
  if (pid_ > 0 && ::read(ready[0], &locked, 1) == 1) ok_ = locked == '1';
  ::close(ready[0]);
}

// Reaping the child may block for the rest of the lock's seconds.
ProcessHoldingLock::~ProcessHoldingLock() {
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CommandOutcome RunShellCommand(const std::string& command, const std::filesystem::path& errFile) {
  CommandOutcome outcome;
  // With errFile, the shell sends standard error into that file, which is read back once the
  // command has ended.
  const std::string line = errFile.empty() ? command : command + " 2>'" + errFile.string() + "'";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.out.append(buffer, n);
  const int status = pclose(pipe);
  // A command killed by a signal reports -1, the same as one that never started.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!errFile.empty()) outcome.err = ReadFileBytes(errFile);
  return outcome;
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path TestDataDir() { return QLM_TEST_DATA_DIR; }

// As root, exit 0 from the child maps to true. Exit 1 (check failed), exit 2 (rights not dropped)
// or a crash all map to false.
bool RunUnprivileged(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  constexpr uid_t kNobody = 65534;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // For good, group first: once the user is nobody it may not change groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> HistoryTexts(const std::filesystem::path& dataFolder, const char* sql) {
  std::vector<std::string> texts;
  sqlite3* db = nullptr;
  // A read-only open does not create a missing file, so such a folder yields no rows.
  if (sqlite3_open_v2((dataFolder / "QLM.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        // Only column 0 is read.
        texts.emplace_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return texts;
}

}  // namespace qlm::test
