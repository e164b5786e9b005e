// qlm prices end to end: the built program against a store simulator that the
// test starts on the loopback, with fixed answers per region, checked byte for
// byte.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "prices/price_query.h"
#include "support/gzip_codec.h"
#include "store_server.h"
#include "store_wire.h"
#include "test_certificate.h"
#include "test_support.h"
#include "support/region_table.h"

namespace qlm {
namespace {

using sim::PriceRegionRule;
using sim::StoreServer;
using ::testing::HasSubstr;

using Outcome = test::CommandOutcome;

class PricesCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    for (const RegionInfo& region : RegionTable()) Serve(region.countryCode, test::PriceAnswerXml({}));
    // A at 59.99 TWD, 14.2 HKD, 1000 KRW, 15 JPY; B nowhere, so its cells stay empty. The rates are
    // 4.43 TWD and 1 for the rest, except KRW, which reads as 0 here.
    Serve("TW", test::PriceAnswerXml({{"A", "59.99"}}));
    Serve("HK", test::PriceAnswerXml({{"A", "14.2"}}));
    Serve("KR", test::PriceAnswerXml({{"A", "1000"}}));
    Serve("JP", test::PriceAnswerXml({{"A", "15"}}));
    std::string ini = test::ReadFileBytes(test::TestDataDir() / "prices_rates" / "QLM.ini");
    const std::size_t krw = ini.find("KRW=1");
    ini.replace(krw, 5, "KRW=0");
    test::WriteFileBytes(dir_ / "QLM.ini", ini);
  }

  void Serve(std::string_view country, std::string body) {
    PriceRegionRule rule;
    rule.body = std::move(body);
    server_.AddPriceRegionRule(std::string(country), rule);
  }

  // `runAs`: a command that runs the tool as another user ("" for none).
  Outcome Run(const std::vector<std::string>& args, const std::string& runAs = "") {
    std::vector<std::string> all = {"prices", "--store", store_.empty() ? server_.BaseUrl() : store_};
    all.insert(all.end(), args.begin(), args.end());
    return Tool(all, runAs);
  }

  // qlm total with the test's store.
  Outcome Total(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"total", "--store", store_.empty() ? server_.BaseUrl() : store_};
    all.insert(all.end(), args.begin(), args.end());
    return Tool(all);
  }

  // qlm with `args` (the subcommand first) and --data-dir of the test's folder.
  Outcome Tool(const std::vector<std::string>& args, const std::string& runAs = "") {
    std::string command = runAs + "'" + QLM_EXECUTABLE + "'";
    for (std::size_t i = 0; i < args.size(); ++i) {
      command += " '" + args[i] + "'";
      if (i == 0) command += " --data-dir '" + dir_.path().string() + "'";  // right after the subcommand
    }
    return test::RunShellCommand(command, errFile_);
  }

  // The expected TSV block of one offer; `cells` for the first five regions,
  // `rest` for the others.
  static std::string Block(const std::string& id, std::vector<std::string> cells, const std::string& rest,
                           const std::string& ranking) {
    cells.resize(kRegionCount, rest);
    std::string block = "offer\t" + id + "\n";
    for (const RegionInfo& region : RegionTable()) {
      block += std::string(region.columnTitle) + "\t" + cells[static_cast<std::size_t>(region.index - 1)] + "\n";
    }
    // The label's text ends in a blank; the TSV line does not.
    std::string_view line = ranking;
    while (line.ends_with(' ')) line.remove_suffix(1);
    return block + "ranking\t" + std::string(line) + "\n";
  }

  StoreServer server_;
  std::string store_;  // the store address given; empty: server_'s
  test::TempDir dir_;
  // Beside the data folder, which a test may make read-only.
  test::TempDir errDir_;
  std::filesystem::path errFile_ = errDir_ / "stderr";
};

TEST_F(PricesCliTest, TsvInTheThreeModes) {
  const std::string noPrice = "未查询/无价格/免费";
  struct ModeCase {
    std::vector<std::string> mode;
    std::string expected;
  };
  const ModeCase cases[] = {
      {{},
       Block("A", {"13.54", "14.2", "无汇率", "0", "15"}, "0", "台湾(13.54) < 香港(14.2) < 日本(15) ") +
           Block("B", {}, "", noPrice) +
           Block("A", {"13.54", "14.2", "无汇率", "0", "15"}, "0", "台湾(13.54) < 香港(14.2) < 日本(15) ")},
      {{"--mode", "sourceonly"},
       Block("A", {"59.99", "14.2", "1000", "", "15"}, "", "香港(14.2) < 日本(15) < 台湾(59.99) < 韩国(1000) ") +
           Block("B", {}, "", noPrice) +
           Block("A", {"59.99", "14.2", "1000", "", "15"}, "", "香港(14.2) < 日本(15) < 台湾(59.99) < 韩国(1000) ")},
      {{"--mode", "sourceandrmb", "--format", "tsv"},
       Block("A", {"59.99 (13.54)", "14.2 (14.2)", "1000 (无汇率)", " (0)", "15 (15)"}, " (0)",
             "台湾(13.54) < 香港(14.2) < 日本(15) ") +
           Block("B", {}, "", noPrice) +
           Block("A", {"59.99 (13.54)", "14.2 (14.2)", "1000 (无汇率)", " (0)", "15 (15)"}, " (0)",
                 "台湾(13.54) < 香港(14.2) < 日本(15) ")},
  };
  for (const ModeCase& c : cases) {
    std::vector<std::string> args = c.mode;
    for (const char* id : {"A", "B", "A"}) args.emplace_back(id);
    const Outcome outcome = Run(args);
    // B's cells are printed empty, and standard error says why.
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.err, "qlm: no region lists B\n");
    EXPECT_EQ(outcome.out, c.expected);
  }
}

// An id that no region lists is named, once, after the output, which keeps
// its shape; the exit status says that something asked was not found.
TEST_F(PricesCliTest, AnIdNoRegionListsIsNamedAndExitsOne) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"NO.SUCH.ID"}, {"A", "NO.SUCH.ID", "NO.SUCH.ID"}, {"--format", "csv", "NO.SUCH.ID"}}) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.err, "qlm: no region lists NO.SUCH.ID\n");
    EXPECT_FALSE(outcome.out.empty());
  }
  const Outcome known = Run({"A"});
  EXPECT_EQ(known.status, 0);
  EXPECT_EQ(known.err, "");
}

TEST_F(PricesCliTest, JsonCarriesTheSameFacts) {
  const Outcome outcome = Run({"--format", "json", "A", "B"});
  ASSERT_EQ(outcome.status, 1) << outcome.err;  // B: listed by no region
  EXPECT_TRUE(outcome.out.starts_with("{\"offers\":[\n{\"offerId\":\"A\",\"cells\":[")) << outcome.out;
  EXPECT_THAT(outcome.out,
              HasSubstr(R"({"region":"台湾","country":"TW","currency":"TWD","price":"59.99","cny":"13.54","cell":"13.54"})"));
  EXPECT_THAT(outcome.out,
              HasSubstr(R"({"region":"韩国","country":"KR","currency":"KRW","price":"1000","cny":"无汇率","cell":"无汇率"})"));
  EXPECT_THAT(outcome.out,
              HasSubstr(R"({"region":"新加坡","country":"SG","currency":"SGD","price":"","cny":"0","cell":"0"})"));
  // B was never answered: no price record.
  EXPECT_THAT(outcome.out, HasSubstr(R"({"offerId":"B","cells":[{"region":"台湾","country":"TW","currency":"TWD","price":null,"cny":null,"cell":""})"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("ranking":[{"region":"台湾","value":"13.54"},{"region":"香港","value":"14.2"},)"
                                     R"({"region":"日本","value":"15"}],"rankingText":"台湾(13.54) < 香港(14.2) < 日本(15) "})"));
  EXPECT_THAT(outcome.out, HasSubstr(R"("ranking":[],"rankingText":"未查询/无价格/免费"})"));
  EXPECT_TRUE(outcome.out.ends_with("}\n]}\n"));
}

TEST_F(PricesCliTest, FailedRegionsStillExitZeroAndAreNamedLast) {
  PriceRegionRule drop;
  drop.dropConnection = true;
  server_.AddPriceRegionRule("TW", drop);
  PriceRegionRule error;
  error.status = 500;
  error.body = "<html>Internal Server Error</html>";
  server_.AddPriceRegionRule("RU", error);
  Serve("TH", "garbage, not XML");
  Serve("US", "<error>no such service</error>");
  const Outcome outcome = Run({"--mode", "sourceonly", "A"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, Block("A", {"", "14.2", "1000", "", "15"}, "", "未查询/无价格/免费"));
  // Why TW has no answer, on one line of standard error; then the regions
  // that failed, each with what went wrong.
  EXPECT_THAT(outcome.err, ::testing::StartsWith("qlm: GET " + server_.BaseUrl() +
                                                 "/supercarp/rating/offers/anonymous?country=TW&"));
  EXPECT_THAT(outcome.err, ::testing::EndsWith("\nqlm: 4 of 24 regions failed: TW (no answer), RU (HTTP 500), "
                                               "TH (no price answer), US (no price answer)\n"));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
}

// Every region's answer cut short, with a Content-Length that matches what
// was sent: an entry cut inside its price, between its elements or inside
// its id files nothing of it, in the cells and in the history; the entries
// ended before the cut are filed.
TEST_F(PricesCliTest, AnEntryCutShortIsFiledNowhere) {
  const std::string answer = test::PriceAnswerXml({{"A", "1299.00"}, {"AB", "5"}});
  for (const RegionInfo& region : RegionTable()) Serve(region.countryCode, answer);
  const auto cutAfter = [&](std::string_view part, std::size_t from = 0) {
    return answer.find(part, from) + part.size();
  };
  struct Case {
    const char* name;
    std::size_t length;
    const char* cellA;  // sourceonly, in every region; "" for none
  };
  const Case cases[] = {
      {"inside A's price", cutAfter("<finalTotalAmount>12"), ""},
      {"between A's elements", cutAfter("</finalTotalAmount>"), ""},
      {"inside AB's id, which reads as A", cutAfter("<offerId>A", answer.find("</offerRatingResult>")), "1299.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearFaults();
    sim::Fault cut;
    cut.shortenBodyTo = c.length;
    server_.InjectFault(std::string(kPriceServicePath), cut, sim::FaultMatch::kPrefix);
    std::filesystem::remove(dir_ / "QLM.sqlite");

    const Outcome outcome = Run({"--mode", "sourceonly", "A"});
    EXPECT_NE(outcome.status, 3) << outcome.err;  // the regions answered
    for (const RegionInfo& region : RegionTable()) {
      EXPECT_THAT(outcome.out, HasSubstr("\n" + std::string(region.columnTitle) + "\t" + c.cellA + "\n"));
    }
    const Outcome history = Tool({"history", "A"});
    if (*c.cellA == '\0') {
      EXPECT_EQ(history.status, 1) << history.out;
      EXPECT_EQ(history.out, "");
    } else {
      EXPECT_EQ(history.status, 0) << history.err;
      std::size_t filed = 0;
      for (std::size_t at = history.out.find("\t1299.00\t"); at != std::string::npos;
           at = history.out.find("\t1299.00\t", at + 1)) {
        ++filed;
      }
      EXPECT_EQ(filed, static_cast<std::size_t>(kRegionCount)) << history.out;
      EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), kRegionCount) << history.out;
    }
  }
}

TEST_F(PricesCliTest, NoRegionAnsweredExitsThree) {
  // Nothing listens on port 1 of the loopback: every request fails.
  store_ = "http://127.0.0.1:1";
  for (const char* command : {"prices", "total"}) {
    const Outcome outcome = Tool({command, "--store", store_, "A"});
    EXPECT_EQ(outcome.status, 3) << command << "\n" << outcome.err;
    // The output keeps its shape; the reasons come first, then one line.
    EXPECT_FALSE(outcome.out.empty()) << command;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), kRegionCount + 1) << outcome.err;
    EXPECT_THAT(outcome.err, ::testing::StartsWith("qlm: GET http://127.0.0.1:1/supercarp/")) << command;
    EXPECT_THAT(outcome.err, ::testing::EndsWith("\nqlm: no region answered the price query\n")) << command;
  }
  // Every region answering with an error status is no answer either.
  store_.clear();
  PriceRegionRule unavailable;
  unavailable.status = 404;
  unavailable.body = "";
  for (const RegionInfo& region : RegionTable()) server_.AddPriceRegionRule(std::string(region.countryCode), unavailable);
  const Outcome outcome = Run({"A"});
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  // No request line said why: the last two lines do, region by region.
  std::string expected = "qlm: 24 of 24 regions failed: ";
  for (const RegionInfo& region : RegionTable()) {
    expected += std::string(region.index > 1 ? ", " : "") + std::string(region.countryCode) + " (HTTP 404)";
  }
  EXPECT_EQ(outcome.err, expected + "\nqlm: no region answered the price query\n");
}

// A response header beyond 100 KiB, in one line (which libcurl refuses
// itself) or in many, fails its request with the limit named, not as
// "Out of memory".
TEST_F(PricesCliTest, AHeaderBeyondItsLimitIsNamed) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t lineBytes;  // of each value
    bool refused;
  };
  const Case cases[] = {
      {"one line of 4 MiB", 1, std::size_t{4} << 20, true},
      {"one line just beyond", 1, 100 * 1024, true},
      {"2000 lines of 100 bytes", 2000, 100, true},
      {"90 lines of 1 KiB", 90, 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearResponseHeaders();
    for (std::size_t i = 0; i < c.lines; ++i) {
      server_.AddResponseHeader(std::string(kPriceServicePath), "X-Padding-" + std::to_string(i),
                                std::string(c.lineBytes, 'a'));
    }
    const Outcome outcome = Run({"A"});
    if (!c.refused) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      continue;
    }
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("qlm: GET " + server_.BaseUrl() + std::string(kPriceServicePath) + "?country=TW&"));
    const std::string reason = ": the response header is larger than 100 KiB\n";
    std::size_t named = 0;
    for (std::size_t at = outcome.err.find(reason); at != std::string::npos; at = outcome.err.find(reason, at + 1)) {
      ++named;
    }
    EXPECT_EQ(named, static_cast<std::size_t>(kRegionCount)) << outcome.err;
    EXPECT_THAT(outcome.err, ::testing::EndsWith("\nqlm: no region answered the price query\n"));
  }
}

TEST_F(PricesCliTest, RefusedCertificateAndMissingCaFileSayWhyOnStandardError) {
  test::TempDir certs;
  std::string error;
  const std::optional<sim::TestCertificateFiles> files = sim::WriteTestCertificates(certs.path(), &error);
  ASSERT_TRUE(files) << error;
  sim::StoreServerOptions options;
  options.tls = true;
  options.certificateFile = files->certificateFile;
  options.privateKeyFile = files->privateKeyFile;
  StoreServer tls(options);
  ASSERT_TRUE(tls.Start(&error)) << error;
  store_ = tls.BaseUrl();

  // Every region refused: the output keeps its shape, standard error says
  // why, and the exit status that nothing answered.
  Outcome outcome = Run({"--mode", "sourceonly", "A"});
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  EXPECT_EQ(outcome.out, Block("A", {}, "", "未查询/无价格/免费"));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), kRegionCount + 1) << outcome.err;
  EXPECT_THAT(outcome.err, ::testing::StartsWith("qlm: GET " + tls.BaseUrl() + "/supercarp/"));
  EXPECT_THAT(outcome.err, HasSubstr("certificate"));

  std::string ini = test::ReadFileBytes(dir_ / "QLM.ini");
  test::WriteFileBytes(dir_ / "QLM.ini", ini + "\r\n[Endpoints]\r\nCaFile=no-such.pem\r\n");
  outcome = Run({"--mode", "sourceonly", "A"});
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr(": cannot read the CA file \"" + (dir_ / "no-such.pem").string() + "\"\n"));
  EXPECT_EQ(test::ReadFileBytes(dir_ / "QLM.ini"), ini + "\r\n[Endpoints]\r\nCaFile=no-such.pem\r\n");
}

TEST_F(PricesCliTest, MessageBoxesGoToStandardError) {
  std::vector<std::string> ids;
  for (int i = 0; i < 301; ++i) ids.push_back("ID" + std::to_string(i));
  Outcome outcome = Run(ids);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "message [提示]: 一次性选中游戏数量请不要大于300!\n");

  test::WriteFileBytes(dir_ / "QLM.ini", "[EX]\nTWD=4.43\n");
  outcome = Run(ids);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "message [提示]: 请先更新/手动输入汇率! \n");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// qlm total: the same query, then the selection's total per region.
class TotalCliTest : public PricesCliTest {
 protected:
  void SetUp() override {
    PricesCliTest::SetUp();
    // A and C: TW 13.54 + 2.26, HK 14.2 + 0.81, JP 15 + 0.01 (the same total as HK), US 1 + 2;
    // KR has no rate; GB lists C without a price; the other regions list neither.
    Serve("TW", test::PriceAnswerXml({{"A", "59.99"}, {"C", "10"}}));
    Serve("HK", test::PriceAnswerXml({{"A", "14.2"}, {"C", "0.805"}}));
    Serve("JP", test::PriceAnswerXml({{"A", "15"}, {"C", "0.01"}}));
    Serve("US", test::PriceAnswerXml({{"A", "1"}, {"C", "2"}}));
    Serve("KR", test::PriceAnswerXml({{"A", "1000"}, {"C", "1"}}));
    Serve("GB", "<offerRatingResults><offerRatingResult><offerId>A</offerId><rating><finalTotalAmount>5"
                "</finalTotalAmount></rating></offerRatingResult><offerRatingResult><offerId>C</offerId>"
                "</offerRatingResult></offerRatingResults>");
  }

  // The lines of the regions lacking something, in region order.
  static std::string LackingLines(const std::string& ids, const std::string& gbIds) {
    std::string lines;
    for (const RegionInfo& region : RegionTable()) {
      const std::string_view cc = region.countryCode;
      if (cc == "TW" || cc == "HK" || cc == "JP" || cc == "US") continue;
      lines += std::string(region.columnTitle) + "\t-\t" + (cc == "GB" ? gbIds : ids) + "\n";
    }
    return lines;
  }
};

TEST_F(TotalCliTest, CheapestFirstThenWhatLacksInTheOrderGiven) {
  const std::string priced = "美元区\t3\n香港\t15.01\n日本\t15.01\n台湾\t15.8\n";
  struct TotalCase {
    std::vector<std::string> ids;
    std::string expected;
  };
  const TotalCase cases[] = {
      {{"A", "C"}, priced + LackingLines("A,C", "C")},
      {{"C", "A"}, priced + LackingLines("C,A", "C")},
      {{"C", "A", "C"}, priced + LackingLines("C,A", "C")},  // an id given twice counts once
      // B is never answered: every region lacks it.
      {{"B", "A"}, [] {
         std::string lines;
         for (const RegionInfo& region : RegionTable()) {
           const bool aLacks = region.countryCode != "TW" && region.countryCode != "HK" && region.countryCode != "JP" &&
                               region.countryCode != "US" && region.countryCode != "GB";
           lines += std::string(region.columnTitle) + "\t-\t" + (aLacks ? "B,A" : "B") + "\n";
         }
         return lines;
       }()},
  };
  for (const TotalCase& c : cases) {
    const Outcome outcome = Total(c.ids);
    const bool unlisted = std::find(c.ids.begin(), c.ids.end(), "B") != c.ids.end();
    EXPECT_EQ(outcome.status, unlisted ? 1 : 0) << outcome.err;
    EXPECT_EQ(outcome.err, unlisted ? "qlm: no region lists B\n" : "") << c.ids.front();
    EXPECT_EQ(outcome.out, c.expected) << c.ids.front();
  }
}

TEST_F(TotalCliTest, UsageAndMessageBoxesAsPrices) {
  Outcome outcome = Total({});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr("at least one offer id"));
  outcome = Total({"--mode", "rmbonly", "A"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr("unknown option --mode"));

  test::WriteFileBytes(dir_ / "QLM.ini", "[EX]\nTWD=4.43\n");
  outcome = Total({"A"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "message [提示]: 请先更新/手动输入汇率! \n");
}

TEST_F(TotalCliTest, PricesCsvIsTheExport) {
  const Outcome outcome = Run({"--format", "csv", "A", "C", "A"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  ASSERT_TRUE(outcome.out.starts_with("\xEF\xBB\xBF"
                                      "offerId,englishName,displayName,countryCode,currency,priceText,rateText,cnyText,rank,timeUtc\r\n"))
      << outcome.out;
  // One record per offer (each once) and region.
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1 + 2 * kRegionCount);
  // A is cheapest in US (1), then GB (5), then TW; the time is the run's.
  EXPECT_THAT(outcome.out, ::testing::ContainsRegex("\r\nA,,,TW,TWD,59.99,4.43,13.54,3,20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9:]+Z\r\n"));
  EXPECT_THAT(outcome.out, ::testing::ContainsRegex("\r\nA,,,US,USD,1,1,1,1,[^,]+Z\r\n"));
  EXPECT_THAT(outcome.out, HasSubstr("\r\nA,,,KR,KRW,1000,0,无汇率,,"));
  EXPECT_THAT(outcome.out, HasSubstr("\r\nC,,,GB,GBP,0,1,0,,"));
  EXPECT_THAT(outcome.out, HasSubstr("\r\nC,,,SG,SGD,,1,,,\r\n"));
}

TEST_F(TotalCliTest, PricesCsvNamesTheGamesFromACatalogue) {
  const std::string catalogue =
      R"({"offers":[)"
      R"({"offerId":"A","offerType":"Base Game","itemName":"GAME_A_PC","offerPath":"/a","i18n":{"displayName":"Game A&amp;B™"},"countries":{"isPurchasable":"Y"}},)"
      R"({"offerId":"C","offerType":"DLC","itemName":"EXTRA_C","offerPath":"/c","i18n":{"displayName":"Extra, \"C\""},"countries":{"isPurchasable":"Y"}}]})";
  const auto named = [](const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("\r\nA,GAME_A_PC,Game A&B™,TW,TWD,59.99,"));  // as the list shows it: "amp;" gone, every letter kept
    EXPECT_THAT(outcome.out, HasSubstr("\r\nC,EXTRA_C,\"Extra, \"\"C\"\"\",GB,GBP,0,"));
  };
  // --catalogue FILE, as text and as the store's gzip file.
  test::TempDir files;
  test::WriteFileBytes(files / "catalogue.json", catalogue);
  GzipCodec codec;
  codec.MapCodecLibrary();
  test::WriteFileBytes(files / "catalogue.json.gz", codec.CompressBytes(catalogue));
  named(Run({"--format", "csv", "--catalogue", (files / "catalogue.json").string(), "A", "C"}));
  named(Run({"--format", "csv", "--catalogue", (files / "catalogue.json.gz").string(), "A", "C"}));
  // The local copy of the data folder.
  test::WriteFileBytes(dir_ / "origin_data.json", catalogue);
  named(Run({"--format", "csv", "A", "C"}));

  // A local copy that is no catalogue leaves the names empty and says so.
  test::WriteFileBytes(dir_ / "origin_data.json", "{\"offers\":[");
  Outcome outcome = Run({"--format", "csv", "A"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("\r\nA,,,TW,TWD,59.99,"));
  EXPECT_THAT(outcome.err, HasSubstr("origin_data.json: no catalogue that can be read\nqlm: the games' names stay empty\n"));

  // A catalogue named on the command line must be one: nothing is asked.
  const std::size_t asked = server_.RequestCount();
  for (const std::string& file : {(files / "missing.json").string(), (dir_ / "origin_data.json").string()}) {
    outcome = Run({"--format", "csv", "--catalogue", file, "A"});
    EXPECT_EQ(outcome.status, 2) << file;
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, HasSubstr(file + ": "));
  }
  EXPECT_EQ(server_.RequestCount(), asked);
}

// Whether `out` holds nothing a terminal would obey or turn around: no
// control but tabs and line breaks ("\n", "\r\n"), no C1 control, no
// bidirectional embedding, override or isolate.
::testing::AssertionResult ShowsNoControl(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
    const auto third = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 2]) : 0;
    const bool control = (byte < 0x20 && byte != '\t' && byte != '\n' && !(byte == '\r' && next == '\n')) ||
                         byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0x9F);
    const bool bidi = byte == 0xE2 && ((next == 0x80 && third >= 0xAA && third <= 0xAE) ||
                                       (next == 0x81 && third >= 0xA6 && third <= 0xA9));
    if (control || bidi) return ::testing::AssertionFailure() << "at byte " << i << " of:\n" << out;
  }
  return ::testing::AssertionSuccess();
}

// Price texts and names hostile to a terminal: every output cleans them as
// TSV always did, and none carries a bidirectional control.
TEST_F(TotalCliTest, NoOutputCarriesAControlOrABidirectionalControl) {
  Serve("TW", test::PriceAnswerXml({{"A", "\x1b]0;PWNED\x07\x1b[2J12"}, {"C", "\xC2\x9B" "31m5"}}));
  Serve("HK", test::PriceAnswerXml({{"A", "\u202E" "99"}}));
  test::TempDir files;
  test::WriteFileBytes(files / "catalogue.json",
                       "{\"offers\":[{\"offerId\":\"A\",\"offerType\":\"Base Game\",\"itemName\":\"RAW\x1b[2J\x07\x7f\b\rX\","
                       "\"offerPath\":\"/a\",\"i18n\":{\"displayName\":\"Evil\\u001b[2J\\u0007\\u007f\\b\\r\\u202Egpj.exe \u6e38\u620f\u2122\"},"
                       "\"countries\":{\"isPurchasable\":\"Y\"}}]}");
  const std::string catalogue = (files / "catalogue.json").string();

  Outcome csv = Run({"--format", "csv", "--catalogue", catalogue, "A", "C"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(ShowsNoControl(csv.out));
  EXPECT_THAT(csv.out, HasSubstr("\r\nA,RAW\uFFFD[2J\uFFFD"));
  EXPECT_THAT(csv.out, HasSubstr(",Evil\uFFFD[2J\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDgpj.exe 游戏™,TW,TWD,\uFFFD]0;PWNED\uFFFD\uFFFD[2J12,"));
  EXPECT_THAT(csv.out, HasSubstr(",Evil\uFFFD[2J\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDgpj.exe 游戏™,HK,HKD,\uFFFD99,"));
  EXPECT_THAT(csv.out, HasSubstr("\r\nC,,,TW,TWD,\uFFFD31m5,"));

  const Outcome tsv = Run({"--mode", "sourceonly", "A", "C"});
  EXPECT_TRUE(ShowsNoControl(tsv.out));
  EXPECT_THAT(tsv.out, HasSubstr("\n香港\t\uFFFD99\n"));
  const Outcome json = Run({"--format", "json", "A", "C"});
  EXPECT_TRUE(ShowsNoControl(json.out));
  EXPECT_THAT(json.out, HasSubstr(R"("price":"\u001b]0;PWNED\u0007\u001b[2J12")"));
  EXPECT_THAT(json.out, HasSubstr("\"price\":\"\uFFFD99\""));

  for (const char* format : {"tsv", "csv", "json"}) {
    SCOPED_TRACE(format);
    const Outcome history = Tool({"history", "A", "--format", format});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_TRUE(ShowsNoControl(history.out));
    EXPECT_THAT(history.out, HasSubstr("\uFFFD99"));
  }
  const Outcome history = Tool({"history", "A", "--format", "csv", "--region", "TW"});
  EXPECT_THAT(history.out, HasSubstr(",TW,TWD,\uFFFD]0;PWNED\uFFFD\uFFFD[2J12,"));
}

// ---------------------------------------------------------------------------
// The history that qlm prices keeps in the data folder, and qlm history.

// The lines of `text` with each line's first TAB-separated field (the time)
// checked as an ISO 8601 UTC time and cut off.
std::vector<std::string> WithoutTimes(const std::string& text) {
  std::vector<std::string> lines;
  const std::regex time("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$");
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    EXPECT_TRUE(tab != std::string::npos && std::regex_match(line.substr(0, tab), time)) << line;
    lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST_F(PricesCliTest, HistoryPrintsWhatTheRunsKept) {
  ASSERT_EQ(Run({"A", "B"}).status, 1);  // B: listed by no region
  Serve("TW", test::PriceAnswerXml({{"A", "49.99"}}));
  ASSERT_EQ(Run({"--mode", "sourceonly", "A"}).status, 0);  // the mode changes nothing kept

  Outcome outcome = Tool({"history", "A"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::vector<std::string> run1 = {"TW\tTWD\t59.99\t4.43\t13.54", "HK\tHKD\t14.2\t1\t14.2", "KR\tKRW\t1000\t0\t无汇率",
                                         "JP\tJPY\t15\t1\t15"};
  std::vector<std::string> both = run1;
  both.insert(both.end(), {"TW\tTWD\t49.99\t4.43\t11.28", "HK\tHKD\t14.2\t1\t14.2", "KR\tKRW\t1000\t0\t无汇率", "JP\tJPY\t15\t1\t15"});
  EXPECT_EQ(WithoutTimes(outcome.out), both);
  EXPECT_TRUE(outcome.out.ends_with("\n"));

  outcome = Tool({"history", "--region", "TW", "A"});
  EXPECT_EQ(WithoutTimes(outcome.out), (std::vector<std::string>{both[0], both[4]}));

  outcome = Tool({"history", "A", "--region", "TW", "--format", "csv"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out.starts_with("\xEF\xBB\xBFtime,country,currency,price,rate,cny\r\n")) << outcome.out;
  EXPECT_THAT(outcome.out, ::testing::MatchesRegex(".*\r\n[-0-9T:]+Z,TW,TWD,49\\.99,4\\.43,11\\.28\r\n$"));

  outcome = Tool({"history", "A", "--format", "json", "--region", "KR"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, ::testing::MatchesRegex(
                               "\\[\n\\{\"time\":\"[-0-9T:]+Z\",\"country\":\"KR\",\"currency\":\"KRW\",\"price\":\"1000\","
                               "\"rate\":\"0\",\"cny\":\"无汇率\"\\},\n\\{[^\n]*\\}\n\\]\n"));

  // Nothing kept: exit 1, nothing printed (B was asked but never answered),
  // and standard error says why.
  const std::string file = (dir_ / "QLM.sqlite").string();
  const struct {
    std::vector<std::string> args;
    std::string why;
  } nothing[] = {
      {{"history", "B"}, "qlm: no observation of B in " + file + " (ask its prices first: qlm prices B)\n"},
      {{"history", "A", "--region", "US"}, "qlm: no observation of A in region US in " + file + "\n"},
  };
  for (const auto& c : nothing) {
    outcome = Tool(c.args);
    EXPECT_EQ(outcome.status, 1) << c.args[1];
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.why);
  }
  // A region code in any letter case.
  outcome = Tool({"history", "--region", "tw", "A"});
  EXPECT_EQ(WithoutTimes(outcome.out), (std::vector<std::string>{both[0], both[4]}));
  outcome = Tool({"history", "B", "--format", "json"});
  EXPECT_EQ(outcome.out, "[]\n");

  // Pruning: nothing is older than 2020; everything is older than 2999.
  outcome = Tool({"history", "--vacuum-before", "2020-01-01"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "deleted 0 observations before 2020-01-01T00:00:00Z\n");
  outcome = Tool({"history", "--vacuum-before", "2999-12-31"});
  EXPECT_EQ(outcome.out, "deleted 8 observations before 2999-12-31T00:00:00Z\n");
  EXPECT_EQ(Tool({"history", "A"}).status, 1);
}

TEST_F(PricesCliTest, HistoryUsageAndAFolderWithoutHistory) {
  struct UsageCase {
    std::vector<std::string> args;
    std::string message;
  };
  const UsageCase cases[] = {
      {{"history"}, "name an offer id, or --vacuum-before DATE"},
      {{"history", "A", "B"}, "name one offer id"},
      {{"history", "A", "--format", "xml"}, "--format must be tsv, json or csv"},
      {{"history", "A", "--region"}, "--region needs a value"},
      {{"history", "--vacuum-before", "2026-02-30"}, "--vacuum-before needs a date YYYY-MM-DD, not 2026-02-30"},
      {{"history", "--vacuum-before", "2026-1-5"}, "needs a date"},
      {{"history", "A", "--vacuum-before", "2026-01-05"}, "--vacuum-before takes no offer id"},
      {{"history", "--frob", "A"}, "unknown option --frob"},
      {{"history", "A", "--region", "XX"}, "--region must be one of the 24 region codes (TW, HK, ..., UY), not XX"},
  };
  for (const UsageCase& c : cases) {
    const Outcome outcome = Tool(c.args);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.out, "");
    // One line that says what is wrong, then where the help is; no usage.
    EXPECT_THAT(outcome.err, ::testing::MatchesRegex("qlm: [^\n]*\nTry 'qlm history --help'\\.\n")) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
  }
  EXPECT_THAT(Tool({"history", "--help"}).out, ::testing::StartsWith("Usage: qlm history OFFERID"));

  // No database yet: nothing to show, and asking makes none.
  const Outcome outcome = Tool({"history", "A"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("QLM.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "QLM.sqlite"));
}

TEST_F(PricesCliTest, HistoryReadsAReadOnlyFolderAndLeavesAnotherProgramsDatabaseAlone) {
  ASSERT_EQ(Run({"A"}).status, 0);
  const Outcome writable = Tool({"history", "A"});
  ASSERT_EQ(writable.status, 0) << writable.err;
  // A read-only file in a read-only folder reads the same (as nobody when
  // root runs the test: root writes anywhere).
  std::filesystem::permissions(dir_ / "QLM.sqlite", std::filesystem::perms(0444));
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0555));
  const std::string runAs = ::geteuid() == 0 ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const Outcome readOnly = Tool({"history", "A"}, runAs);
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
  EXPECT_EQ(readOnly.status, 0) << readOnly.err;
  EXPECT_EQ(readOnly.out, writable.out);
  EXPECT_EQ(readOnly.err, "");

  // Another program's database under the name: refused, byte for byte as it was.
  test::TempDir other;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((other / "QLM.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string before = test::ReadFileBytes(other / "QLM.sqlite");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"history", "--data-dir", other.path().string(), "A"},
        std::vector<std::string>{"history", "--data-dir", other.path().string(), "--vacuum-before", "2999-01-01"}}) {
    std::string command = "'" + std::string(QLM_EXECUTABLE) + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_EQ(out, "qlm: " + (other / "QLM.sqlite").string() +
                       ": not a Quillmarsh history file: it holds tables of another program (notes); left as it is\n");
  }
  EXPECT_TRUE(test::ReadFileBytes(other / "QLM.sqlite") == before);
  EXPECT_FALSE(std::filesystem::exists(other / "QLM.sqlite-wal"));
}

TEST_F(PricesCliTest, AHistoryThatCannotBeKeptLeavesThePricesAsTheyAre) {
  const Outcome clean = Run({"--mode", "sourceandrmb", "A"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(clean.err, "");
  std::filesystem::remove(dir_ / "QLM.sqlite");

  struct Case {
    const char* name;
    std::function<std::string()> spoil;  // gives the runAs prefix
  };
  sqlite3* other = nullptr;
  const Case cases[] = {
      {"not a database",
       [&] {
         test::WriteFileBytes(dir_ / "QLM.sqlite", std::string(5000, '#'));
         return std::string();
       }},
      {"locked by another program",
       [&] {
         sqlite3_open((dir_ / "QLM.sqlite").c_str(), &other);
         sqlite3_exec(other, "BEGIN EXCLUSIVE; CREATE TABLE t (x);", nullptr, nullptr, nullptr);
         return std::string();
       }},
      {"read-only folder",
       [&] {
         std::filesystem::permissions(dir_.path(), std::filesystem::perms(0555));
         if (::geteuid() != 0) return std::string();
         // root writes anywhere: run the tool as nobody.
         if (::access("/usr/bin/setpriv", X_OK) != 0) return std::string("skip");
         return std::string("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
       }},
  };
  for (const Case& c : cases) {
    const std::string runAs = c.spoil();
    if (runAs == "skip") {
      std::fprintf(stderr, "note: %s not checked (no setpriv)\n", c.name);
      continue;
    }
    const Outcome outcome = Run({"--mode", "sourceandrmb", "A"}, runAs);
    if (other != nullptr) {
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
      other = nullptr;
    }
    EXPECT_EQ(outcome.out, clean.out) << c.name;
    const std::string waits =
        "qlm: price history: [^\n]*QLM\\.sqlite: [^\n]+; this run waits in [^\n]*/QLM\\.pending/[0-9]{12}-[^\n]*\\.run "
        "and is added by the next program that writes the history\n";
    if (std::string_view(c.name) == "locked by another program") {
      // A lock is no reason to stop, nor to lose the run: it waits on disk.
      EXPECT_EQ(outcome.status, 0) << c.name;
      EXPECT_THAT(outcome.err, ::testing::MatchesRegex(waits)) << c.name;
    } else if (std::string_view(c.name) == "not a database") {
      EXPECT_EQ(outcome.status, 0) << c.name;
      EXPECT_THAT(outcome.err, ::testing::MatchesRegex("qlm: price history off: [^\n]*QLM\\.sqlite: [^\n]+\n" + waits))
          << c.name;
    } else {
      // Not even a file beside it can be written: the run is lost, and the
      // exit status says so.
      EXPECT_EQ(outcome.status, 1) << c.name;
      EXPECT_THAT(outcome.err, ::testing::MatchesRegex("qlm: price history off: [^\n]*QLM\\.sqlite: [^\n]+\n"
                                                       "qlm: price history off: cannot make [^\n]*; this run is not kept\n"
                                                       "qlm: this query's prices were not kept: [^\n]+\n"))
          << c.name;
    }
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    std::filesystem::remove(dir_ / "QLM.sqlite");
    std::filesystem::remove_all(dir_ / "QLM.pending");
  }
}

// Another program holds the history's write lock longer than qlm waits: the
// run waits beside the file, and the next program that writes the history
// adds it before its own, in order, once.
TEST_F(PricesCliTest, ARunThatMeetsALongLockWaitsOnDiskAndTheNextWriterAddsIt) {
  ASSERT_EQ(Run({"A"}).status, 0);  // the file, with one run
  const std::filesystem::path file = dir_ / "QLM.sqlite";
  std::optional<test::ProcessHoldingLock> holder;
  holder.emplace(file, 14);  // past qlm's 10 s wait
  ASSERT_TRUE(holder->ok());
  Serve("TW", test::PriceAnswerXml({{"A", "49.99"}}));
  const Outcome locked = Run({"A"});
  EXPECT_EQ(locked.status, 0) << locked.err;
  EXPECT_THAT(locked.err, ::testing::MatchesRegex("qlm: price history: [^\n]*QLM\\.sqlite: database is locked; this run "
                                                  "waits in [^\n]*\\.run and is added by the next program that "
                                                  "writes the history\n"));
  std::vector<std::filesystem::path> waiting;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "QLM.pending")) waiting.push_back(entry.path());
  ASSERT_EQ(waiting.size(), 1U);
  EXPECT_NE(locked.err.find(waiting.front().string()), std::string::npos) << locked.err;
  holder.reset();

  // Readers leave it waiting; the next writer adds it before its own run.
  EXPECT_EQ(Tool({"history", "A", "--region", "TW"}).out.find("49.99"), std::string::npos);
  Serve("TW", test::PriceAnswerXml({{"A", "39.99"}}));
  const Outcome next = Run({"A"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_THAT(next.err, ::testing::MatchesRegex("qlm: price history: [^\n]*QLM\\.sqlite: added 1 run that waited in "
                                                "[^\n]*QLM\\.pending\n"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "QLM.pending"));
  const Outcome history = Tool({"history", "A", "--region", "TW"});
  ASSERT_EQ(history.status, 0) << history.err;
  const std::size_t first = history.out.find("\t59.99\t");
  const std::size_t second = history.out.find("\t49.99\t");
  const std::size_t third = history.out.find("\t39.99\t");
  EXPECT_TRUE(first < second && second < third && third != std::string::npos) << history.out;
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 3) << history.out;
  // Once: a later writer finds nothing more to add.
  EXPECT_EQ(Run({"A"}).err, "");
  const std::string after = Tool({"history", "A", "--region", "TW"}).out;
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 4) << after;
}

}  // namespace
}  // namespace qlm
