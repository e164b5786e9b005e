// qlm's progress line: drawn on standard error when that is a terminal,
// absent when it is not, and never a byte of standard output either way.
// The tool runs with its standard error on a pseudo-terminal and its standard
// output on a pipe, against a simulator on the loopback.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store_server_test.h"
#include "test_support.h"
#include "support/region_table.h"

namespace qlm {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error, from the terminal or a pipe
};

// Runs qlm with `args`; standard error on a pseudo-terminal when `terminal`,
// else on a pipe.
Outcome RunTool(const std::vector<std::string>& args, bool terminal) {
  Outcome outcome;
  int outPipe[2];
  if (::pipe(outPipe) != 0) return outcome;
  int errRead = -1;
  int errWrite = -1;
  if (terminal) {
    if (::openpty(&errRead, &errWrite, nullptr, nullptr, nullptr) != 0) return outcome;
  } else {
    int errPipe[2];
    if (::pipe(errPipe) != 0) return outcome;
    errRead = errPipe[0];
    errWrite = errPipe[1];
  }
  std::vector<std::string> argv = {QLM_TOOL_EXECUTABLE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errWrite, STDERR_FILENO);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::close(errRead);
    ::close(errWrite);
    ::setenv("TERM", "xterm", 1);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errWrite);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        // End of the pipe, or EIO once the terminal's other side is closed.
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Back to the line's start and cleared to its end: how the line is redrawn.
constexpr std::string_view kErase = "\r\x1b[K";

class TerminalProgressTest : public test::StoreServerTest {
 protected:
  void SetUp() override {
    StartStore();
    if (HasFatalFailure()) return;
    std::string ini = "[EX]\n";
    for (const RegionInfo& region : RegionTable()) ini += std::string(region.currencyCode) + "=1\n";
    test::WriteFileBytes(data_ / "QLM.ini", ini);
  }

  // Each command once on a terminal and once not: the same standard output
  // and exit status, and the progress text only on the terminal, taken away
  // at the end.
  void Check(const std::vector<std::string>& args, const std::string& progress) {
    const Outcome piped = RunTool(args, false);
    const Outcome shown = RunTool(args, true);
    EXPECT_EQ(shown.status, piped.status) << args[0];
    EXPECT_EQ(shown.out, piped.out) << args[0];
    EXPECT_FALSE(shown.out.empty()) << args[0];
    EXPECT_THAT(piped.err, Not(HasSubstr(progress))) << args[0];
    EXPECT_THAT(piped.err, Not(HasSubstr("\x1b"))) << args[0];
    EXPECT_THAT(shown.err, HasSubstr(std::string(kErase) + progress)) << args[0];
    EXPECT_TRUE(shown.err.ends_with(kErase)) << args[0] << ": " << shown.err;
  }

  test::TempDir data_;
};

TEST_F(TerminalProgressTest, ShownOnATerminalOnly) {
  const std::string dir = data_.path().string();
  const std::string id = server_->Data().offers.front().offerId;
  Check({"prices", "--data-dir", dir, "--store", server_->BaseUrl(), id}, "qlm: asking the price service: TW (1 of 24)");
  Check({"catalogue", "--data-dir", dir, "--store", server_->BaseUrl(), "--columns", "0"}, "qlm: downloading: ");
  Check({"rates", "--data-dir", dir, "--provider-url", server_->BaseUrl()}, "qlm: exchange rates: TWD (1 of 24)");
  Check({"history", "--data-dir", dir, "--vacuum-before", "2020-01-01"}, "qlm: pruning and compacting QLM.sqlite: 0 s");
}

TEST_F(TerminalProgressTest, AWaitForTheHistorysLockIsSaid) {
  const std::string dir = data_.path().string();
  const std::vector<std::string> prices = {"prices", "--data-dir", dir, "--store", server_->BaseUrl(),
                                           server_->Data().offers.front().offerId};
  ASSERT_EQ(RunTool(prices, false).status, 0);  // the history file
  // Another process holds the write lock for two seconds, well within the wait.
  const std::filesystem::path file = data_ / "QLM.sqlite";
  std::optional<test::ProcessHoldingLock> holder;
  holder.emplace(file, 2);
  ASSERT_TRUE(holder->ok());
  const Outcome shown = RunTool(prices, true);
  holder.reset();
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.err,
              HasSubstr(std::string(kErase) + "qlm: waiting up to 10 s for " + file.string() + ": another program is writing it"));
  EXPECT_THAT(shown.err, Not(HasSubstr("waits in")));  // written once the lock went
  EXPECT_TRUE(shown.err.ends_with(kErase)) << shown.err;
}

TEST_F(TerminalProgressTest, ReasonsAreWholeLinesBesideTheProgress) {
  // Nothing answers: 24 reasons and the last line, each a whole line that
  // the progress line was taken away for.
  const Outcome shown =
      RunTool({"prices", "--data-dir", data_.path().string(), "--store", "http://127.0.0.1:1", "A"}, true);
  EXPECT_EQ(shown.status, 3);
  std::string reasons;
  std::size_t start = 0;
  while (start < shown.err.size()) {
    std::size_t end = shown.err.find('\n', start);
    if (end == std::string::npos) end = shown.err.size();
    std::string line = shown.err.substr(start, end - start);
    // What the terminal shows of the line: the text after its last erase.
    const std::size_t erase = line.rfind(kErase);
    if (erase != std::string::npos) line = line.substr(erase + kErase.size());
    if (!line.empty() && line != "\r") reasons += line.substr(0, line.find('\r')) + "\n";
    start = end + 1;
  }
  EXPECT_EQ(std::count(reasons.begin(), reasons.end(), '\n'), kRegionCount + 1) << shown.err;
  EXPECT_THAT(reasons, ::testing::EndsWith("qlm: no region answered the price query\n"));
}

}  // namespace
}  // namespace qlm
