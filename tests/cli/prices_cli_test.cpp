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

  Outcome Run(const std::vector<std::string>& args) {
    std::string command = std::string("'") + QLM_EXECUTABLE + "' prices --store " + (store_.empty() ? server_.BaseUrl() : store_) + " --data-dir '" +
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

}  // namespace
}  // namespace qlm
