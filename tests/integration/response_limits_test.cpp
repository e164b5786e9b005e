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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prices/price_query.h"
#include "rates/rate_panel.h"
#include "store_server_test.h"
#include "store_wire.h"
#include "test_support.h"
#include "support/region_table.h"

namespace qlm {
namespace {

// AddressSanitizer's shadow memory and quarantine, like ThreadSanitizer's
// shadow memory (several times what the program maps), make a child's
// resident set say nothing of what the program itself keeps: the bounds are
// checked in builds without them only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasured = false;
#else
constexpr bool kMemoryIsMeasured = true;
#endif

// Under ThreadSanitizer, 24 answers of 8 MiB read at once take about eight
// times as long (over a minute on a 2-core machine), and a connection then
// waits past the 30 s without a byte that ends a request: that case measures
// the machine, not the program, and runs in the other builds only.
#if defined(__SANITIZE_THREAD__)
constexpr bool kLargeAnswersInTime = false;
#else
constexpr bool kLargeAnswersInTime = true;
#endif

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

// Runs the tool on `args` (the command first) in a data folder of `dir` whose
// QLM.ini is the test rates plus `networkSetting` in [Network].
Measured RunWithNetwork(const std::vector<std::string>& args, const std::string& networkSetting,
                        const test::TempDir& dir) {
  std::string ini = test::ReadFileBytes(test::TestDataDir() / "prices_rates" / "QLM.ini");
  ini += "\r\n[Network]\r\n" + networkSetting + "\r\n";
  test::WriteFileBytes(dir / "QLM.ini", ini);
  std::vector<std::string> all = args;
  all.insert(all.begin() + 1, {"--data-dir", dir.path().string()});
  return RunTool(all, dir);
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class ResponseLimits : public test::StoreServerTest {
 protected:
  // A simulator without offers that answers every request at once.
  void StartAnsweringAtOnce() {
    sim::StoreServerOptions options;
    options.offers = 0;
    options.workerThreads = 2 * kRegionCount;
    StartStore(options);
  }
};

TEST_F(ResponseLimits, EndlessAnswersFromEveryRegionAtOnceStayWithinTheirLimits) {
  ASSERT_NO_FATAL_FAILURE(StartAnsweringAtOnce());
  sim::StoreServer& server = *server_;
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
    const Measured run = RunWithNetwork(c.args, "MaxParallelRequests=" + std::to_string(c.parallel), data);
    std::printf("%s: peak %ld KiB, %.2f s\n", c.name, run.peakKiB, run.seconds);
    RecordProperty(std::string(c.name) + " peak KiB", std::to_string(run.peakKiB));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(CountOf(run.err, c.reason), c.lines) << run.err;
    // The bound for a query of any answers: 300 MB.
    if (kMemoryIsMeasured) {
      EXPECT_LT(run.peakKiB, 300L * 1000 * 1000 / 1024);
    }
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

// A price answer for A at `price`, then entries for other offers up to about
// `bytes` in all.
std::string AnswerWithUnasked(const std::string& price, std::size_t bytes) {
  std::string xml = test::PriceAnswerXml({{"A", price}});
  xml.resize(xml.size() - std::string_view("</offerRatingResults>").size());
  for (std::size_t n = 0; xml.size() < bytes; ++n) {
    xml += "<r><offerId>" + std::to_string(n) + "</offerId></r>";
  }
  return xml + "</offerRatingResults>";
}

TEST_F(ResponseLimits, AnswersThatAreWrongFileNothingOfWhatIsWrong) {
  using Rules = std::vector<std::pair<std::string, sim::PriceRegionRule>>;
  const auto serve = [](std::string body, std::optional<int> status = std::nullopt) {
    sim::PriceRegionRule rule;
    rule.body = std::move(body);
    rule.status = status;
    rule.retryAfter = "0";
    return rule;
  };
  // Just under the price answers' limit (8 MiB): about 400,000 offers each.
  const std::string unasked = AnswerWithUnasked("10", (std::size_t{8} << 20) - 4096);
  struct Case {
    const char* name;
    bool unaskedEverywhere;                 // every region answers `unasked`
    Rules rules;                            // on top of an answer listing nothing for every region
    std::vector<std::string> args;          // after the store and the data folder
    int status;
    std::vector<std::string> out;           // lines of standard output, each whole
    std::string err;                        // the last line of standard error
    std::vector<std::string> observations;  // offer, country, price, cny of the history
    long maxPeakKiB;
  };
  const long kMiB = 1024;
  std::vector<Case> cases = {
      {"unasked offers from every region",
       true,
       {},
       {"prices", "--mode", "sourceonly", "A", "B"},
       1,  // B: no region lists it
       {"台湾\t10", "乌拉圭\t10"},
       "qlm: no region lists B",
       [] {
         std::vector<std::string> rows;
         // 10 TWD at 4.43, 10 of the rest at 1.
         for (const RegionInfo& region : RegionTable()) {
           rows.push_back("A " + std::string(region.countryCode) + (region.countryCode == "TW" ? " 10 2.26" : " 10 10"));
         }
         std::sort(rows.begin(), rows.end());
         return rows;
       }(),
       300 * kMiB},
      {"error statuses with a price answer for a body",
       false,
       {{"TW", serve(test::PriceAnswerXml({{"A", "1"}}), 500)},
        {"HK", serve(test::PriceAnswerXml({{"A", "2"}}), 404)},
        {"JP", serve(test::PriceAnswerXml({{"A", "3"}}), 429)},
        {"KR", serve(test::PriceAnswerXml({{"A", "4"}}), 503)},
        {"RU", serve("garbage, no XML")},
        {"US", serve(test::PriceAnswerXml({{"A", "6"}}))}},
       {"prices", "--mode", "sourceonly", "A"},
       0,
       {"台湾\t", "香港\t", "日本\t", "韩国\t", "美元区\t6"},
       "qlm: 5 of 24 regions failed: TW (HTTP 500), HK (HTTP 404), KR (HTTP 503), JP (HTTP 429), "
       "RU (no price answer)",
       {"A US 6 6"},
       300 * kMiB},
      {"prices no one pays",
       false,
       {{"TW", serve(test::PriceAnswerXml({{"A", "1e400"}}))},
        {"HK", serve(test::PriceAnswerXml({{"A", "-5"}}))},
        {"JP", serve(test::PriceAnswerXml({{"A", "15"}}))}},
       {"prices", "--mode", "rmbonly", "A"},
       0,
       {"台湾\t1e400", "香港\t-5", "日本\t15", "ranking\t日本(15)"},
       "",
       {"A HK -5 ", "A JP 15 15", "A TW 1e400 "},
       300 * kMiB},
      {"prices no one pays in the totals",
       false,
       {{"TW", serve(test::PriceAnswerXml({{"A", "1e400"}}))},
        {"HK", serve(test::PriceAnswerXml({{"A", "-5"}}))},
        {"JP", serve(test::PriceAnswerXml({{"A", "15"}}))}},
       {"total", "A"},
       0,
       {"日本\t15", "台湾\t-\tA", "香港\t-\tA"},
       "",
       {"A HK -5 ", "A JP 15 15", "A TW 1e400 "},
       300 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unaskedEverywhere && !kLargeAnswersInTime) {
      std::printf("%s: not run under ThreadSanitizer\n", c.name);
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(StartAnsweringAtOnce());
    sim::StoreServer& server = *server_;
    for (const RegionInfo& region : RegionTable()) {
      server.AddPriceRegionRule(std::string(region.countryCode), serve(test::PriceAnswerXml({})));
    }
    for (const auto& [country, rule] : c.rules) server.AddPriceRegionRule(country, rule);
    if (c.unaskedEverywhere) {
      // One copy of the body in this process, which the tool is forked from:
      // the child's peak counts what it was forked with.
      sim::Fault answer;
      answer.replaceBody = unasked;
      server.InjectFault(std::string(kPriceServicePath), answer, sim::FaultMatch::kPrefix);
    }
    test::TempDir data;
    std::vector<std::string> args = {c.args.front(), "--store", server.BaseUrl()};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const Measured run = RunWithNetwork(args, "MaxParallelRequests=24", data);
    std::printf("%s: peak %ld KiB, %.2f s\n", c.name, run.peakKiB, run.seconds);
    RecordProperty(std::string(c.name) + " peak KiB", std::to_string(run.peakKiB));
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& line : c.out) EXPECT_THAT(run.out, ::testing::HasSubstr(line + "\n")) << run.out;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_THAT("\n" + run.err, ::testing::EndsWith("\n" + c.err + "\n"));
    }
    EXPECT_EQ(test::HistoryTexts(data.path(), "SELECT offer_id || ' ' || country || ' ' || price_text || ' ' || ifnull(cny_text, '')"
                                 " FROM observation ORDER BY offer_id, country"),
              c.observations);
    // The numbers SQL tools read: none for a price beyond any number, no
    // yuan for either price no one pays.
    EXPECT_EQ(test::HistoryTexts(data.path(), "SELECT count(*) FROM observation WHERE (price IS NULL AND price_text <> '1e400')"
                                 " OR (cny IS NOT NULL AND cny < 0)"),
              std::vector<std::string>{"0"});
    if (kMemoryIsMeasured) {
      EXPECT_LT(run.peakKiB, c.maxPeakKiB);
    }
  }
}

// A server that sends a byte a second holds a query only until its deadline
// (QueryDeadlineSeconds, here 2 s): the regions or currencies answered by
// then are kept and printed, the rest fail with that reason on standard
// error, and the history holds only what was answered.
TEST_F(ResponseLimits, ADripEndsTheQueryAtItsDeadline) {
  ASSERT_NO_FATAL_FAILURE(StartAnsweringAtOnce());
  sim::StoreServer& server = *server_;
  sim::Fault drip;
  drip.drip = std::chrono::milliseconds(1000);
  // TW and HK, and TWD and HKD, answer at once; everything else drips.
  std::string regionsFailed = "qlm: 22 of 24 regions failed: ";
  std::string ratesFailed = "qlm: no rate for";
  for (std::size_t k = 0; k < kRegionCount; ++k) {
    const RegionInfo& region = RegionTable()[k];
    sim::PriceRegionRule answer;
    answer.body = test::PriceAnswerXml({{"A", k < 2 ? std::to_string(k + 10) : "1"}});
    server.AddPriceRegionRule(std::string(region.countryCode), answer);
    if (k < 2) continue;
    server.InjectFault(std::string(kPriceServicePath) + "?country=" + std::string(region.countryCode) + "&", drip,
                       sim::FaultMatch::kPrefix);
    server.InjectFault("/hl.asp?from=CNY&to=" + std::string(RateBoxTable()[k].code) + "&", drip,
                       sim::FaultMatch::kPrefix);
    regionsFailed += (k > 2 ? ", " : "") + std::string(region.countryCode) + " (deadline passed)";
    ratesFailed += " " + std::string(RateBoxTable()[k].code);
  }
  ratesFailed += " (deadline passed)";

  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the data folder
    int status;
    std::vector<std::string> out;   // lines of standard output, each whole
    std::vector<std::string> err;   // the last lines of standard error
    std::vector<std::string> observations;
  };
  const std::string deadline = "Network.QueryDeadlineSeconds = 2)";
  const Case cases[] = {
      {"prices",
       {"prices", "--store", server.BaseUrl(), "--mode", "sourceonly", "A"},
       0,
       {"台湾\t10", "香港\t11", "韩国\t", "乌拉圭\t"},
       {"qlm: the price query passed its deadline (" + deadline, regionsFailed},
       {"A HK 11", "A TW 10"}},
      {"total",
       {"total", "--store", server.BaseUrl(), "A"},
       0,
       {"香港\t11"},
       {"qlm: the price query passed its deadline (" + deadline, regionsFailed},
       {"A HK 11", "A TW 10"}},
      {"rates",
       {"rates", "--provider-url", server.BaseUrl()},
       1,
       {"KRW\t0", "UYU\t0"},
       {"qlm: the rate fetch passed its deadline (" + deadline, ratesFailed},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir data;
    const Measured run = RunWithNetwork(c.args, "QueryDeadlineSeconds=2", data);
    std::printf("%s: %.2f s, peak %ld KiB\n", c.name, run.seconds, run.peakKiB);
    RecordProperty(std::string(c.name) + " seconds", std::to_string(run.seconds));
    EXPECT_EQ(run.status, c.status) << run.err;
    // Ended by the deadline: not before it, and not at the drip's 30 s or
    // 300 s limits (the margin is for starting the tool on a busy machine).
    EXPECT_GE(run.seconds, 1.9);
    EXPECT_LT(run.seconds, 20.0);
    for (const std::string& line : c.out) EXPECT_THAT(run.out, ::testing::HasSubstr(line + "\n")) << run.out;
    std::string tail;
    for (const std::string& line : c.err) tail += line + "\n";
    EXPECT_THAT("\n" + run.err, ::testing::EndsWith("\n" + tail));
    // Each request the deadline cut says so on its own line.
    EXPECT_GE(CountOf(run.err, ": deadline passed\n"), 1u) << run.err;
    EXPECT_EQ(test::HistoryTexts(data.path(), "SELECT offer_id || ' ' || country || ' ' || price_text FROM observation"
                                 " ORDER BY offer_id, country"),
              c.observations);
  }
}

}  // namespace
}  // namespace qlm
