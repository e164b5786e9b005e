/*
 * Tests for reading endpoint and network settings from QLM.ini. They check that base URLs are
 * reduced to scheme, host and port, that page URLs are checked, and what a missing file, a missing
 * section, each key, a rejected value and an out-of-range limit give. They also check how
 * HttpSettingsFor combines both sets of settings for each kind of request. Each test writes its
 * file into a fresh TempDir, reads it back, and compares the resulting struct and the warnings it
 * collected.
 */
#include "state/endpoint_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_support.h"

namespace qlm {
namespace {

using test::TempDir;
using test::WriteFileBytes;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The cases show that NormalizeBaseUrl lowercases the scheme and drops one trailing slash, and
// that it accepts bracketed IPv6 and ports from 1 to 65535. It refuses a path, query, fragment,
// user information, an empty or non-numeric port, spaces, CR LF and an unclosed bracket.
TEST(EndpointSettings, BaseUrlsAreOnlySchemeHostAndPort) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://api1.origin.com", "https://api1.origin.com"},
      {"https://api1.origin.com/", "https://api1.origin.com"},
      {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://[::1]:443/", "http://[::1]:443"},
      {"http://localhost:65535", "http://localhost:65535"},
      {"", std::nullopt},
      {"api1.origin.com", std::nullopt},                        // no scheme
      {"ftp://api1.origin.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"https://", std::nullopt},                               // no host
      {"https://:80", std::nullopt},
      {"https://api1.origin.com/supercat", std::nullopt},       // a path would change every address
      {"https://api1.origin.com?x=1", std::nullopt},
      {"https://api1.origin.com#x", std::nullopt},
      {"https://user:pw@evil.example", std::nullopt},          // user information
      {"https://api1.origin.com:0", std::nullopt},
      {"https://api1.origin.com:65536", std::nullopt},
      {"https://api1.origin.com:8x", std::nullopt},
      {"https://api1.origin.com:", std::nullopt},
      {"https://api 1.origin.com", std::nullopt},
      {"https://api1.origin.com\r\nX: y", std::nullopt},
      {"https://[::1", std::nullopt},
      {"https://...", std::nullopt},
  };
  // Streaming text names the failing input, since the expected optional alone would not show which
  // case broke.
  for (const auto& [text, expected] : cases) EXPECT_EQ(NormalizeBaseUrl(text), expected) << text;

  // Unlike NormalizeBaseUrl, ValidatePageUrl keeps the path, query and fragment exactly as given,
  // but still refuses a space and a non-http scheme.
  EXPECT_EQ(ValidatePageUrl("https://example.org/qlm/about.html?v=1#top"), "https://example.org/qlm/about.html?v=1#top");
  EXPECT_EQ(ValidatePageUrl("https://example.org"), "https://example.org");
  EXPECT_EQ(ValidatePageUrl("https://example.org/a b"), std::nullopt);
  EXPECT_EQ(ValidatePageUrl("javascript:alert(1)"), std::nullopt);
}

TEST(EndpointSettings, MissingFileOrSectionGivesTheDefaults) {
  TempDir dir;
  std::vector<std::string> warnings;
  // A file that does not exist is no error: every field takes its default and no warning is added.
  const EndpointSettings none = ReadEndpointSettings(dir / "QLM.ini", &warnings);
  EXPECT_EQ(none.storeApi, "https://api1.origin.com");
  EXPECT_EQ(none.storeWeb, "https://www.origin.com");
  EXPECT_EQ(none.rateProvider1, "https://www.123cha.com");
  EXPECT_EQ(none.rateProvider2, "http://qq.ip138.com");
  EXPECT_EQ(none.maker, "");
  EXPECT_EQ(none.homePage, "");
  EXPECT_EQ(none.caFile, "");
  EXPECT_THAT(warnings, IsEmpty());

  // A file holding only another section, here [EX], also leaves every endpoint at its default. The
  // vector was still empty, so IsEmpty speaks for this read alone.
  WriteFileBytes(dir / "QLM.ini", "[EX]\r\nTWD=4.4\r\n");
  const EndpointSettings onlyRates = ReadEndpointSettings(dir / "QLM.ini", &warnings);
  EXPECT_EQ(onlyRates.storeApi, "https://api1.origin.com");
  EXPECT_THAT(warnings, IsEmpty());
}

TEST(EndpointSettings, ReadsEveryKeyAndRefusesWhatIsNoAddress) {
  TempDir dir;
  // The section is "[endpoints]" here and "[Endpoints]" in the next test, so the section name is
  // matched without regard to case. The spaces around "=" on StoreApi are dropped.
  WriteFileBytes(dir / "QLM.ini",
                 "[endpoints]\n"
                 "StoreApi = http://127.0.0.1:4567/\n"
                 "StoreWeb=https://store.example/path\n"
                 "RateProvider1=http://127.0.0.1:4567\n"
                 "RateProvider2=\n"
                 "Maker=http://127.0.0.1:4567\n"
                 "HomePage=https://example.org/qlm/\n"
                 "CaFile=certs/ca.pem\n");
  std::vector<std::string> warnings;
  const EndpointSettings endpoints = ReadEndpointSettings(dir / "QLM.ini", &warnings);
  EXPECT_EQ(endpoints.storeApi, "http://127.0.0.1:4567");
  // StoreWeb carries a path, so it is refused and falls back to its default.
  EXPECT_EQ(endpoints.storeWeb, "https://www.origin.com");
  EXPECT_EQ(endpoints.rateProvider1, "http://127.0.0.1:4567");
  // An empty RateProvider2 counts as a bad address: the default stays and a warning is given.
  EXPECT_EQ(endpoints.rateProvider2, "http://qq.ip138.com");
  EXPECT_EQ(endpoints.maker, "http://127.0.0.1:4567");
  // HomePage goes through page-URL checking, so its path and trailing slash are kept.
  EXPECT_EQ(endpoints.homePage, "https://example.org/qlm/");
  // A relative CaFile is resolved against the folder that holds QLM.ini.
  EXPECT_EQ(endpoints.caFile, (dir.path() / "certs/ca.pem").string());
  // Warnings follow the order of the keys in the file. Each one names the key and, for StoreWeb,
  // the default that was used instead.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], HasSubstr("Endpoints.StoreWeb"));
  EXPECT_THAT(warnings[0], HasSubstr("https://www.origin.com"));
  EXPECT_THAT(warnings[1], HasSubstr("Endpoints.RateProvider2"));
}

// For Maker and HomePage an empty value means none and gives no warning, unlike RateProvider2. An
// absolute CaFile is kept as written.
TEST(EndpointSettings, EmptyMakerAndHomePageMeanNone) {
  TempDir dir;
  WriteFileBytes(dir / "QLM.ini", "[Endpoints]\nMaker=\nHomePage=\nCaFile=/etc/ssl/extra.pem\n");
  std::vector<std::string> warnings;
  const EndpointSettings endpoints = ReadEndpointSettings(dir / "QLM.ini", &warnings);
  EXPECT_EQ(endpoints.maker, "");
  EXPECT_EQ(endpoints.homePage, "");
  EXPECT_EQ(endpoints.caFile, "/etc/ssl/extra.pem");
  EXPECT_THAT(warnings, IsEmpty());
}

}  // namespace
}  // namespace qlm

namespace qlm {
namespace {

TEST(NetworkSettings, MaxParallelRequestsIsAWholeNumberFrom1To24) {
  // "0", "25", "-3", "4x" and "" fall back to 6. " 7" reads as 7, so a space after "=" is dropped.
  const std::pair<const char*, int> cases[] = {
      {"1", 1}, {"6", 6}, {"24", 24}, {"0", 6}, {"25", 6}, {"-3", 6}, {"4x", 6}, {"", 6}, {" 7", 7},
  };
  for (const auto& [text, expected] : cases) {
    test::TempDir dir;
    test::WriteFileBytes(dir.path() / "QLM.ini", std::string("[Network]\r\nMaxParallelRequests=") + text + "\r\n");
    std::vector<std::string> warnings;
    EXPECT_EQ(ReadNetworkSettings(dir.path() / "QLM.ini", &warnings).maxParallelRequests, expected) << text;
    // No warning is expected exactly when the text was accepted. Since 6 is both the default and a
    // valid value, the text "6" is singled out.
    EXPECT_EQ(warnings.empty(), expected != 6 || std::string_view(text) == "6") << text;
  }
  test::TempDir empty;
  // The warnings argument can be left out; with no file the default of 6 holds.
  EXPECT_EQ(ReadNetworkSettings(empty.path() / "QLM.ini").maxParallelRequests, 6);
}

TEST(NetworkSettings, SizeAndTimeLimitsFallBackToTheirDefaultsOutsideTheirRange) {
  struct Case {
    const char* key;
    const char* text;
    std::uint64_t expected;  // 0: the default, with a warning
  };
  // MaxResponseBytes accepts 1024 up to 4294967296, which is 4 << 30; one byte more, a number too
  // big for 64 bits, or "1e6" is refused. TransferDeadlineSeconds accepts 1 to 86400.
  const Case cases[] = {
      {"MaxResponseBytes", "1024", 1024},
      {"MaxResponseBytes", "4294967296", std::uint64_t{4} << 30},
      {"MaxResponseBytes", "1023", 0},
      {"MaxResponseBytes", "4294967297", 0},
      {"MaxResponseBytes", "99999999999999999999999", 0},
      {"MaxResponseBytes", "1e6", 0},
      {"MaxCatalogueBytes", "2048", 2048},
      {"MaxCatalogueBytes", "-1", 0},
      {"MaxCatalogueBytes", "", 0},
      {"MaxPriceAnswerBytes", "1048576", 1048576},
      {"MaxPriceAnswerBytes", "512", 0},
      {"MaxRatePageBytes", "65536", 65536},
      {"MaxRatePageBytes", "4 MiB", 0},
      {"MaxNoticeBytes", "1024", 1024},
      {"MaxNoticeBytes", "0", 0},
      {"TransferDeadlineSeconds", "1", 1},
      {"TransferDeadlineSeconds", "86400", 86400},
      {"TransferDeadlineSeconds", "0", 0},
      {"TransferDeadlineSeconds", "86401", 0},
      {"TransferDeadlineSeconds", "30s", 0},
      {"QueryDeadlineSeconds", "2", 2},
      {"QueryDeadlineSeconds", "86400", 86400},
      {"QueryDeadlineSeconds", "0", 0},
      {"QueryDeadlineSeconds", "-5", 0},
  };
  const NetworkSettings defaults;
  // Maps a key name to its field, so one table can drive all seven keys. Any name not listed falls
  // through to transferDeadlineSeconds.
  const auto valueOf = [](const NetworkSettings& n, std::string_view key) -> std::uint64_t {
    if (key == "MaxResponseBytes") return n.maxResponseBytes;
    if (key == "MaxCatalogueBytes") return n.maxCatalogueBytes;
    if (key == "MaxPriceAnswerBytes") return n.maxPriceAnswerBytes;
    if (key == "MaxRatePageBytes") return n.maxRatePageBytes;
    if (key == "MaxNoticeBytes") return n.maxNoticeBytes;
    if (key == "QueryDeadlineSeconds") return static_cast<std::uint64_t>(n.queryDeadlineSeconds);
    return static_cast<std::uint64_t>(n.transferDeadlineSeconds);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    test::TempDir dir;
    test::WriteFileBytes(dir.path() / "QLM.ini", std::string("[Network]\r\n") + c.key + "=" + c.text + "\r\n");
    std::vector<std::string> warnings;
    const NetworkSettings read = ReadNetworkSettings(dir.path() / "QLM.ini", &warnings);
    if (c.expected != 0) {
      EXPECT_EQ(valueOf(read, c.key), c.expected);
      EXPECT_THAT(warnings, IsEmpty());
    } else {
      EXPECT_EQ(valueOf(read, c.key), valueOf(defaults, c.key));
      ASSERT_EQ(warnings.size(), 1u);
      // A refusal warning has the form: Network.<key> = "<text>" …; using <default>. For example,
      // it ends in "; using 300" for a bad TransferDeadlineSeconds.
      EXPECT_THAT(warnings[0], ::testing::StartsWith("Network." + std::string(c.key) + " = \""));
      EXPECT_THAT(warnings[0], ::testing::EndsWith("; using " + std::to_string(valueOf(defaults, c.key))));
    }
    // Setting one key leaves the others alone, shown here on maxParallelRequests.
    EXPECT_EQ(read.maxParallelRequests, 6);  // the other keys keep their defaults
  }
  // The defaults are 256 MiB, 256 MiB, 8 MiB, 4 MiB, 64 KiB, 300 s and 120 s.
  EXPECT_EQ(defaults.maxResponseBytes, std::uint64_t{256} << 20);
  EXPECT_EQ(defaults.maxCatalogueBytes, std::uint64_t{256} << 20);
  EXPECT_EQ(defaults.maxPriceAnswerBytes, std::uint64_t{8} << 20);
  EXPECT_EQ(defaults.maxRatePageBytes, std::uint64_t{4} << 20);
  EXPECT_EQ(defaults.maxNoticeBytes, std::uint64_t{64} << 10);
  EXPECT_EQ(defaults.transferDeadlineSeconds, 300);
  EXPECT_EQ(defaults.queryDeadlineSeconds, 120);
}

TEST(NetworkSettings, EveryRequestGetsTheLimitsAndTheFailureLog) {
  EndpointSettings endpoints;
  endpoints.caFile = "/etc/extra.pem";
  NetworkSettings network;
  network.maxResponseBytes = 5000;
  network.transferDeadlineSeconds = 7;
  std::vector<std::string> lines;
  network.failureLog = [&lines](const std::string& line) { lines.push_back(line); };
  // HttpSettingsFor copies caFile and maxResponseBytes, turns the deadline into
  // std::chrono::seconds, and passes on the failureLog callback. Calling that callback reaches the
  // test's vector.
  const HttpSettings settings = HttpSettingsFor(endpoints, network);
  EXPECT_EQ(settings.caFile, "/etc/extra.pem");
  EXPECT_EQ(settings.maxResponseBytes, 5000u);
  EXPECT_EQ(settings.transferDeadline, std::chrono::seconds(7));
  ASSERT_TRUE(settings.failureLog);
  settings.failureLog("x");
  EXPECT_THAT(lines, ::testing::ElementsAre("x"));

  // Each kind of answer has its own limit, and MaxResponseBytes bounds them all.
  network.maxResponseBytes = std::uint64_t{256} << 20;
  network.maxPriceAnswerBytes = 3000;
  network.maxRatePageBytes = 2000;
  network.maxNoticeBytes = 1500;
  // With no kind given, MaxResponseBytes alone is the limit. With a kind, the kind's own limit
  // applies while it stays below MaxResponseBytes.
  EXPECT_EQ(HttpSettingsFor(endpoints, network).maxResponseBytes, std::uint64_t{256} << 20);
  EXPECT_EQ(HttpSettingsFor(endpoints, network, RequestKind::PriceAnswer).maxResponseBytes, 3000u);
  EXPECT_EQ(HttpSettingsFor(endpoints, network, RequestKind::RatePage).maxResponseBytes, 2000u);
  EXPECT_EQ(HttpSettingsFor(endpoints, network, RequestKind::Notice).maxResponseBytes, 1500u);
  // Now MaxResponseBytes, at 1024, is below every kind's limit (1500 to 3000). Each kind gets the
  // smaller of the two values, so each result is 1024.
  network.maxResponseBytes = 1024;
  for (RequestKind kind : {RequestKind::PriceAnswer, RequestKind::RatePage, RequestKind::Notice}) {
    EXPECT_EQ(HttpSettingsFor(endpoints, network, kind).maxResponseBytes, 1024u);
  }
}

}  // namespace
}  // namespace qlm
