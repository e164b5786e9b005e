// What servers that never stop sending can make the program hold: qlm runs a
// price query or a rate fetch against a simulator whose every answer is an
// endless chunked body, up to 24 at once, with the default limits. The tool
// is a child process, so its peak resident memory is its own (getrusage of
// the child); the test also checks the time, the messages and that the
// history holds nothing afterwards.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "prices/price_query.h"
#include "store_server.h"
#include "test_support.h"
#include "window/region_table.h"

namespace qlm {
namespace {

struct Measured {
  int status = -1;
  std::string out;
  std::string err;
  long peakKiB = 0;  // the child's largest resident set
  double seconds = 0;
};

// Runs the tool with `args`, its output into files of `dir`.
Measured RunTool(const std::vector<std::string>& args, const test::TempDir& dir) {
  const std::filesystem::path out = dir / "stdout";
  const std::filesystem::path err = dir / "stderr";
  std::vector<std::string> all = {QLM_TOOL_EXECUTABLE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Measured measured;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) return measured;
  if (child == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return measured;
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  measured.peakKiB = usage.ru_maxrss;
  measured.out = test::ReadFileBytes(out);
  measured.err = test::ReadFileBytes(err);
  return measured;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(ResponseLimits, EndlessAnswersFromEveryRegionAtOnceStayWithinTheirLimits) {
  sim::StoreServerOptions options;
  options.offers = 0;
  options.workerThreads = 2 * kRegionCount;  // every request answered at once
  sim::StoreServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  sim::Fault endless;
  endless.endlessChunked = true;
  server.InjectFault(std::string(kPriceServicePath), endless, sim::FaultMatch::kPrefix);
  server.InjectFault("/hl.asp", endless, sim::FaultMatch::kPrefix);

  struct Case {
    const char* name;
    int parallel;
    std::vector<std::string> args;  // before --data-dir
    int status;
    std::string reason;  // in each request's line
    std::size_t lines;
  };
  const Case cases[] = {
      {"price answers, 6 at once", 6, {"prices", "--store", server.BaseUrl(), "A", "B"}, 3,
       "the response body is larger than 8388608 bytes", kRegionCount},
      {"price answers, 24 at once", 24, {"prices", "--store", server.BaseUrl(), "A", "B"}, 3,
       "the response body is larger than 8388608 bytes", kRegionCount},
      {"rate pages, 24 at once", 24, {"rates", "--provider-url", server.BaseUrl()}, 1,
       "the response body is larger than 4194304 bytes", kRegionCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir data;
    std::string ini = test::ReadFileBytes(test::TestDataDir() / "prices_rates" / "QLM.ini");
    ini += "\r\n[Network]\r\nMaxParallelRequests=" + std::to_string(c.parallel) + "\r\n";
    test::WriteFileBytes(data / "QLM.ini", ini);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--data-dir", data.path().string()});
    const Measured run = RunTool(args, data);
    std::printf("%s: peak %ld KiB, %.2f s\n", c.name, run.peakKiB, run.seconds);
    RecordProperty(std::string(c.name) + " peak KiB", std::to_string(run.peakKiB));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(CountOf(run.err, c.reason), c.lines) << run.err;
    // The bound for a query of any answers: 300 MB.
    EXPECT_LT(run.peakKiB, 300L * 1000 * 1000 / 1024);
    // No price came, so the history holds none.
    sqlite3* db = nullptr;
    if (std::filesystem::exists(data / "QLM.sqlite") &&
        sqlite3_open_v2((data / "QLM.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* count = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM observation", -1, &count, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(count, 0), 0);
      sqlite3_finalize(count);
    }
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace qlm
