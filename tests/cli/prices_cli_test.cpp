// qlm prices end to end: the built program against a store simulator that the
// test starts on the loopback, with fixed answers per region, checked byte for
// byte.
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "prices/game_details.h"
#include "store_server.h"
#include "test_certificate.h"
#include "test_support.h"
#include "window/memory_toolkit.h"
#include "window/region_table.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

using sim::PriceRegionRule;
using sim::StoreServer;
using ::testing::HasSubstr;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Answer(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string xml = "<offerRatingResults>";
  for (const auto& [id, price] : entries) {
    xml += "<offerRatingResult><offerId>" + id + "</offerId><rating><finalTotalAmount>" + price +
           "</finalTotalAmount></rating></offerRatingResult>";
  }
  return xml + "</offerRatingResults>";
}

// Whether the details view that writes the ranking line is the real one; the
// ranking lines are checked only then.
bool RankingIsBuilt() {
  MemoryToolkit toolkit;
  toolkit.SetText(kPriceLabel, "");
  ShowSelectedGameDetails(toolkit);
  return !toolkit.Text(kPriceLabel).empty();
}

class PricesCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    for (const RegionInfo& region : RegionTable()) Serve(region.countryCode, Answer({}));
    // A at 59.99 TWD, 14.2 HKD, 1000 KRW, 15 JPY; B nowhere, so its cells stay empty. The rates are
    // 4.43 TWD and 1 for the rest, except KRW, which reads as 0 here.
    Serve("TW", Answer({{"A", "59.99"}}));
    Serve("HK", Answer({{"A", "14.2"}}));
    Serve("KR", Answer({{"A", "1000"}}));
    Serve("JP", Answer({{"A", "15"}}));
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

  Outcome Run(const std::vector<std::string>& args, const std::string& subcommand = "prices") {
    std::string command = std::string("'") + QLM_EXECUTABLE + "' " + subcommand + " --store " + (store_.empty() ? server_.BaseUrl() : store_) + " --data-dir '" +
                          dir_.path().string() + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " 2>'" + (dir_ / "stderr").string() + "'";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.out.append(buffer, n);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = test::ReadFileBytes(dir_ / "stderr");
    return outcome;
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
    return block + "ranking\t" + ranking + "\n";
  }

  // `out` with each "ranking" line's text cut off, when the ranking is not built.
  static std::string Comparable(const std::string& out) {
    if (RankingIsBuilt()) return out;
    std::string result;
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      end = end == std::string::npos ? out.size() : end + 1;
      std::string line = out.substr(start, end - start);
      if (line.starts_with("ranking\t")) line = "ranking\t\n";
      result += line;
      start = end;
    }
    return result;
  }

  StoreServer server_;
  std::string store_;  // the store address given; empty: server_'s
  test::TempDir dir_;
};

TEST_F(PricesCliTest, TsvInTheThreeModes) {
  if (!RankingIsBuilt()) std::fprintf(stderr, "note: the ranking lines are not checked (no details view built)\n");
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
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Comparable(outcome.out), Comparable(c.expected));
  }
}

TEST_F(PricesCliTest, JsonCarriesTheSameFacts) {
  const Outcome outcome = Run({"--format", "json", "A", "B"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.starts_with("{\"offers\":[\n{\"offerId\":\"A\",\"cells\":[")) << outcome.out;
  EXPECT_THAT(outcome.out,
              HasSubstr(R"({"region":"台湾","country":"TW","currency":"TWD","price":"59.99","cny":"13.54","cell":"13.54"})"));
  EXPECT_THAT(outcome.out,
              HasSubstr(R"({"region":"韩国","country":"KR","currency":"KRW","price":"1000","cny":"无汇率","cell":"无汇率"})"));
  EXPECT_THAT(outcome.out,
              HasSubstr(R"({"region":"新加坡","country":"SG","currency":"SGD","price":"","cny":"0","cell":"0"})"));
  // B was never answered: no price record.
  EXPECT_THAT(outcome.out, HasSubstr(R"({"offerId":"B","cells":[{"region":"台湾","country":"TW","currency":"TWD","price":null,"cny":null,"cell":""})"));
  if (RankingIsBuilt()) {
    EXPECT_THAT(outcome.out, HasSubstr(R"("ranking":[{"region":"台湾","value":"13.54"},{"region":"香港","value":"14.2"},)"
                                       R"({"region":"日本","value":"15"}],"rankingText":"台湾(13.54) < 香港(14.2) < 日本(15) "})"));
    EXPECT_THAT(outcome.out, HasSubstr(R"("ranking":[],"rankingText":"未查询/无价格/免费"})"));
  }
  EXPECT_TRUE(outcome.out.ends_with("}\n]}\n"));
}

TEST_F(PricesCliTest, FailedRegionsStillExitZero) {
  PriceRegionRule drop;
  drop.dropConnection = true;
  server_.AddPriceRegionRule("TW", drop);
  const Outcome outcome = Run({"--mode", "sourceonly", "A"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Comparable(outcome.out), Comparable(Block("A", {"", "14.2", "1000", "", "15"}, "", "未查询/无价格/免费")));
  // Why TW has no answer, on one line of standard error.
  EXPECT_THAT(outcome.err, ::testing::StartsWith("qlm: GET " + server_.BaseUrl() +
                                                 "/supercarp/rating/offers/anonymous?country=TW&"));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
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

  // Every region refused: the output keeps its shape, standard error says why.
  Outcome outcome = Run({"--mode", "sourceonly", "A"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Comparable(outcome.out), Comparable(Block("A", {}, "", "未查询/无价格/免费")));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), kRegionCount) << outcome.err;
  EXPECT_THAT(outcome.err, ::testing::StartsWith("qlm: GET " + tls.BaseUrl() + "/supercarp/"));
  EXPECT_THAT(outcome.err, HasSubstr("certificate"));

  std::string ini = test::ReadFileBytes(dir_ / "QLM.ini");
  test::WriteFileBytes(dir_ / "QLM.ini", ini + "\r\n[Endpoints]\r\nCaFile=no-such.pem\r\n");
  outcome = Run({"--mode", "sourceonly", "A"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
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
    Serve("TW", Answer({{"A", "59.99"}, {"C", "10"}}));
    Serve("HK", Answer({{"A", "14.2"}, {"C", "0.805"}}));
    Serve("JP", Answer({{"A", "15"}, {"C", "0.01"}}));
    Serve("US", Answer({{"A", "1"}, {"C", "2"}}));
    Serve("KR", Answer({{"A", "1000"}, {"C", "1"}}));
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
    const Outcome outcome = Run(c.ids, "total");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.expected) << c.ids.front();
  }
}

TEST_F(TotalCliTest, UsageAndMessageBoxesAsPrices) {
  Outcome outcome = Run({}, "total");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr("at least one offer id"));
  outcome = Run({"--mode", "rmbonly", "A"}, "total");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, HasSubstr("unknown option --mode"));

  test::WriteFileBytes(dir_ / "QLM.ini", "[EX]\nTWD=4.43\n");
  outcome = Run({"A"}, "total");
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

}  // namespace
}  // namespace qlm
