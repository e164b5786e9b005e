// The support objects against the store simulator over loopback: the
// program's requests as the store sees them, the answers decoded with the
// program's own codec, documents and patterns, HTTPS with a certificate made
// here, and every injectable fault as the client experiences it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "state/endpoint_settings.h"
#include "catalogue_generator.h"
#include "rate_pages.h"
#include "store_pages.h"
#include "store_server.h"
#include "support/cookie_jar.h"
#include "support/gzip_codec.h"
#include "support/http_request.h"
#include "support/ini_file.h"
#include "support/json_document.h"
#include "support/regex_matcher.h"
#include "support/xml_document.h"
#include "test_certificate.h"
#include "store_wire.h"
#include "test_support.h"

namespace qlm::sim {
// Readable failure messages for header lists.
void PrintTo(const HttpHeader& header, std::ostream* out) { *out << '"' << header.name << ": " << header.value << '"'; }
}  // namespace qlm::sim

namespace qlm {
namespace {

using sim::Fault;
using sim::FaultMatch;
using sim::HttpHeader;
using sim::StoreServer;
using sim::StoreServerOptions;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

using test::CataloguePath;
using test::kStoreUserAgent;
// User-Agent of the price request, compared header by header with what the store records.
constexpr const char* kPriceUserAgent = "Mozilla/5.0 EA Download Manager Origin/10.0.1.16631";
// Fixed part of the on-sale search; the page's start offset is appended after it. %3A is the
// URL-encoded colon.
constexpr const char* kOnSaleQuery = "?searchTerm=&filterQuery=price%3Aon-sale&start=";

// The same offer count and seed give the same data; the program test rebuilds its catalogue with
// GenerateStoreData from the seed and count it passed.
StoreServerOptions Sized(int offers, std::uint64_t seed = 1) {
  StoreServerOptions options;
  options.offers = offers;
  options.seed = seed;
  return options;
}

// Starts from a default Fault and lets a lambda set only the fields a case needs, so the case
// tables can stay inline.
template <typename Setter>
Fault MakeFault(Setter set) {
  Fault fault;
  set(fault);
  return fault;
}

// With the default times the rule keeps answering. In the matching cases below, every probe that
// matches gets the 500.
Fault StatusFault(int status, int times = -1) {
  Fault fault;
  fault.status = status;
  fault.times = times;
  return fault;
}

// EXPECT rather than ASSERT, so a failed start is recorded but the server is still returned to the
// test.
std::unique_ptr<StoreServer> StartServer(StoreServerOptions options = {}) {
  auto server = std::make_unique<StoreServer>(std::move(options));
  std::string error;
  EXPECT_TRUE(server->Start(&error)) << error;
  return server;
}

// LastError is static, so it reports the latest failure of any request.
HttpRequest NewRequest(HttpSettings settings = {}, CookieJar* jar = nullptr) {
  HttpRequest request(std::move(settings), jar);
  CreateHttpRequest(request);
  EXPECT_TRUE(request.IsCreated()) << HttpRequest::LastError();
  return request;
}

// Opens `path` on the server, sets the headers in order and sends.
void Get(HttpRequest& request, const StoreServer& server, const std::string& path,
         const std::vector<HttpHeader>& headers = {}) {
  // Headers are set after Open in the order given; the store records that order, and the tests
  // compare it.
  request.Open("GET", server.BaseUrl() + path);
  for (const HttpHeader& header : headers) request.SetRequestHeader(header.name, header.value);
  request.Send();
}

// The catalogue download's five headers in the order they are sent; tests match them as an ordered
// list, value for value.
std::vector<HttpHeader> CatalogueHeaders(const StoreServer& server) {
  return {{"Host", server.HostHeader()},
          {"User-Agent", kStoreUserAgent},
          {"Accept", "*/*"},
          {"Accept-Encoding", "gzip,deflate"},
          {"Connection", "keep-alive"}};
}

// A new codec for each call. The library is mapped before decoding. Undecodable input gives an
// empty string, as the fault test shows.
std::string Decompress(std::string_view gzip) {
  GzipCodec codec;
  codec.MapCodecLibrary();
  return codec.DecompressBytes(gzip);
}

// ---------------------------------------------------------------------------
// Routes.

TEST(StoreSimCatalogue, DownloadDecompressesToWhatTheGeneratorMade) {
  auto server = StartServer(Sized(120, 7));
  struct Case {
    std::string cc;
    std::string language;
  };
  // Regions in several languages, each checked against the generator's own JSON for that pair.
  const Case cases[] = {{"HK", "zh_TW"}, {"US", "en_US"}, {"TW", "zh_TW"}, {"GB", "en_GB"}, {"UY", "en_UY"}};
  HttpRequest request = NewRequest();
  for (const Case& c : cases) {
    const std::string path = CataloguePath(c.cc, c.language);
    Get(request, *server, path, CatalogueHeaders(*server));
    // An assertion, so the loop stops at the first path that fails instead of decoding an error
    // page.
    ASSERT_EQ(request.Status(), 200) << path << ": " << HttpRequest::LastError();
    EXPECT_EQ(request.GetResponseHeader("Content-Type"), "application/x-gzip");
    const std::string body = request.ResponseBody();
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body.substr(0, 2), "\x1f\x8b") << "gzip magic, body left compressed";
    // A comparison inside EXPECT_TRUE keeps a failure from printing both whole catalogues.
    EXPECT_TRUE(Decompress(body) == sim::CatalogueJson(server->Data(), c.language, c.cc)) << path;
  }
}

TEST(StoreSimCatalogue, HeadersArriveInOrderWithTheirExactValues) {
  auto server = StartServer(Sized(10));
  HttpRequest request = NewRequest();
  const std::string path = CataloguePath("HK", "zh_TW");
  Get(request, *server, path, CatalogueHeaders(*server));
  ASSERT_EQ(request.Status(), 200);

  const std::vector<sim::RecordedRequest> seen = server->Requests();
  // A single request is on record, since the server was just started and nothing else was sent.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, path);
  EXPECT_EQ(seen[0].query, "");
  EXPECT_THAT(seen[0].headers, ElementsAreArray(CatalogueHeaders(*server)));
  // rawHead is the exact head as it came over the wire, down to the blank line that ends it.
  EXPECT_EQ(seen[0].rawHead, "GET " + path + " HTTP/1.1\r\nHost: " + server->HostHeader() +
                                 "\r\nUser-Agent: " + kStoreUserAgent +
                                 "\r\nAccept: */*\r\nAccept-Encoding: gzip,deflate\r\nConnection: keep-alive\r\n\r\n");

  // The price request's three headers, in the order set, "Host" last here.
  request.Open("GET", server->BaseUrl() + "/supercarp/rating/offers/anonymous?country=TW");
  request.SetRequestHeader("X-Origin-Platform", "PCWIN");
  request.SetRequestHeader("User-Agent", kPriceUserAgent);
  request.SetRequestHeader("Host", "api1.origin.com");
  request.Send();
  ASSERT_EQ(request.Status(), 200);
  // Accept was never set here, yet it is recorded last, after the three headers set by hand. Host
  // keeps the value given, not the server's own.
  EXPECT_THAT(server->Requests().back().headers,
              ElementsAre(HttpHeader{"X-Origin-Platform", "PCWIN"}, HttpHeader{"User-Agent", kPriceUserAgent},
                          HttpHeader{"Host", "api1.origin.com"}, HttpHeader{"Accept", "*/*"}));

  // ClearRequests empties the log, so a later count starts from zero.
  server->ClearRequests();
  EXPECT_EQ(server->RequestCount(), 0u);
}

TEST(StoreSimCatalogue, PathsThatNameNoCatalogueAnswer404) {
  auto server = StartServer(Sized(5));
  const std::string wrong[] = {
      CataloguePath("XX", "zh_TW"),                                       // no such region
      CataloguePath("us", "en_us"),                                       // codes are upper case
      CataloguePath("US", "en_GB"),                                       // English of another region
      CataloguePath("US", "zh_CN"),                                       // a language not served
      "/supercat/US/en_US/supercat-PCWIN_MAC-HK-en_US.json.gz",           // region pieces disagree
      "/supercat/US/en_US/supercat-PCWIN_MAC-US-en_US.json",              // not the .gz file
      "/supercat/US/en_US/",
      "/supercat/",
      "/xsearch/store/en_us/usa/products?start=0&rows=30",                // on-sale search is zh_tw/usa only
      "/Tarnwick/qlm.html",
      "/",
  };
  HttpRequest request = NewRequest();
  for (const std::string& path : wrong) {
    Get(request, *server, path);
    EXPECT_EQ(request.Status(), 404) << path;
  }
  // The same path that names a real catalogue answers 405 to a POST, so the method is checked on a
  // route that exists.
  request.Open("POST", server->BaseUrl() + CataloguePath("US", "en_US"));
  request.Send("x");
  EXPECT_EQ(request.Status(), 405);
  EXPECT_EQ(request.GetResponseHeader("Allow"), "GET, HEAD");
}

TEST(StoreSimOnSale, PagesOfThirtyCarryEveryOnSalePathOnce) {
  // Seed 3 with 700 offers gives more than 60 on-sale paths, as checked next.
  auto server = StartServer(Sized(700, 3));
  const std::vector<std::string> expected = sim::OnSalePaths(server->Data());
  ASSERT_GT(expected.size(), 60u) << "the data should need at least three pages";

  // The feed's own loop: 30 per page until a page shows fewer.
  HttpRequest request = NewRequest();
  std::vector<std::string> paths;
  std::string total;
  int pages = 0;
  // The loop stops at the first page whose numVisible is not 30. A total that is a multiple of 30
  // ends with an empty page.
  for (int start = 0;; start += 30) {
    Get(request, *server, "/xsearch/store/zh_tw/usa/products" + std::string(kOnSaleQuery) + std::to_string(start) +
                              "&rows=30",
        {{"Host", server->HostHeader()}, {"User-Agent", kStoreUserAgent}, {"Accept", "*/*"},
         {"Connection", "keep-alive"}});
    ASSERT_EQ(request.Status(), 200);
    ++pages;
    JsonDocument page;
    ASSERT_TRUE(page.LoadText(request.ResponseText()));
    // Overwritten on every page, so the total compared below is the last page's numFound.
    total = page.GetText("games.numFound");
    const int count = page.MemberCount("games.game");
    for (int k = 0; k < count; ++k) paths.push_back(page.GetText("games.game[" + std::to_string(k) + "].path"));
    if (std::stoi(page.GetText("games.numVisible")) != 30) break;
  }
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(total, std::to_string(expected.size()));
  // With 75 paths the pages hold 30, 30 and 15, which is 3 = 75/30 + 1. With 90 paths a fourth,
  // empty page follows, which is 4 = 90/30 + 1.
  EXPECT_EQ(pages, static_cast<int>(expected.size() / 30 + 1));
  // All pages went over one kept-alive connection.
  const auto seen = server->Requests();
  // Only the first and last requests are compared; the same connection id shows the connection was
  // reused.
  EXPECT_EQ(seen.front().connection, seen.back().connection);

  // Any other search is not simulated and says so.
  Get(request, *server, "/xsearch/store/zh_tw/usa/products?searchTerm=&start=0&rows=30");
  // Without filterQuery the search isn't simulated and answers 400. The next request has a start
  // that is not a number, which also gives 400.
  EXPECT_EQ(request.Status(), 400);
  Get(request, *server, "/xsearch/store/zh_tw/usa/products?filterQuery=price%3Aon-sale&start=x&rows=30");
  EXPECT_EQ(request.Status(), 400);
}

TEST(StoreSimPrices, AnswerFilesEachSoldOfferWithItsRegionalAmount) {
  auto server = StartServer(Sized(80, 11));
  const sim::StoreData& data = server->Data();
  std::vector<std::string> ids;
  for (const sim::GeneratedOffer& offer : data.offers) {
    // Takes the first 12 offers not marked duplicate, in data order, and joins them with commas
    // into one offerIds value.
    if (!offer.duplicate && ids.size() < 12) ids.push_back(offer.offerId);
  }
  std::string joined;
  for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;

  HttpRequest request = NewRequest();
  XmlDocument xml;
  int regionsWithEntries = 0;
  for (const sim::StoreRegion& region : sim::StoreRegions()) {
    const std::string path = "/supercarp/rating/offers/anonymous?country=" + std::string(region.countryCode) +
                             "&ifSubscriber=false&locale=zh_TW&pid=&currency=" + std::string(region.currencyCode) +
                             "&offerIds=" + joined;
    Get(request, *server, path,
        {{"Host", server->HostHeader()}, {"User-Agent", kPriceUserAgent}, {"X-Origin-Platform", "PCWIN"}});
    ASSERT_TRUE(xml.LoadBytes(request.ResponseBody())) << region.countryCode;
    std::int32_t entries = 0;
    // When there is no result element, the count falls back to zero entries.
    if (!xml.ChildCount("offerRatingResults", entries)) entries = 0;

    // What the region sells among the ids, in request order.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const std::string& id : ids) {
      // Each id came from the data, so FindOffer always finds it. A null price means the region
      // does not sell the offer, so the offer gets no entry.
      const sim::RegionPrice* price = sim::FindRegionPrice(*sim::FindOffer(data, id), region.countryCode);
      if (price != nullptr) expected.emplace_back(id, price->hasPrice ? price->amount : "0");
    }
    std::vector<std::pair<std::string, std::string>> filed;
    // Entries are addressed from 1 with the "@n" step.
    for (int n = 1; n <= entries; ++n) {
      const std::string entry = "offerRatingResults/@" + std::to_string(n);
      std::string id;
      // Stays "0" when the amount node is missing, matching the "0" the expected side uses for an
      // offer without a price.
      std::string amount = "0";
      EXPECT_TRUE(xml.NodeText(entry + "/offerId", id));
      xml.NodeText(entry + "/rating/finalTotalAmount", amount);
      filed.emplace_back(id, amount);
    }
    EXPECT_EQ(filed, expected) << region.countryCode;
    if (entries > 0) ++regionsWithEntries;
  }
  // More than 20 regions file at least one of the 12 offers.
  EXPECT_GT(regionsWithEntries, 20);

  // A currency that is not the region's gives an answer without entries.
  Get(request, *server, "/supercarp/rating/offers/anonymous?country=US&currency=EUR&offerIds=" + joined);
  ASSERT_TRUE(xml.LoadBytes(request.ResponseBody()));
  std::int32_t entries = -1;
  // Passes when there is no result element or when it has no children.
  EXPECT_FALSE(xml.ChildCount("offerRatingResults", entries) && entries > 0);
}

// The rate fetch's cutting, step for step: pattern, removals, leading number.
struct Provider {
  const char* path;
  const char* userAgent;
  const char* pattern;
  const char* removeFirst;
  const char* removeSecond;
  const char* charset;
};
// Two rate providers, each with its own path, user agent, cell pattern, the two strings cut out of
// the match, and the Content-Type header value that is expected.
constexpr Provider kProviders[] = {
    {"/hl/",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/84.0.4147.89 "
     "Safari/537.36",
     "<td>1</td><td>(.*?)</td><td>", "<td>1</td><td>", "</td><td>", "text/html; charset=utf-8"},
    {"/hl.asp",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/74.0.3729.108 "
     "Safari/537.36",
     "<tr><td><p>1<p></td><td><p>(.*?)</p></td><td><p>", "<tr><td><p>1<p></td><td><p>", "</p></td><td>",
     "text/html; charset=gb2312"},
};

// After an erase the next search starts at the same index, because the text has shifted left.
// Removing " " from "a  b" gives "ab".
std::string RemoveAll(std::string text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

// Takes capture group 1, then removes in turn removeFirst, removeSecond, the currency code and
// every space. For example, "4.43 TWD" cut with code TWD gives "4.43". A page with no match gives
// an empty result, as the unknown-pair test expects.
std::string CutRate(const Provider& provider, const std::string& page, const std::string& code) {
  RegexMatcher matcher;
  EXPECT_TRUE(matcher.Compile(provider.pattern));
  matcher.Search(page);
  std::string text = matcher.MatchText(1);
  for (std::string_view what : {std::string_view(provider.removeFirst), std::string_view(provider.removeSecond),
                                std::string_view(code), std::string_view(" ")}) {
    text = RemoveAll(text, what);
  }
  return text;
}

TEST(StoreSimRates, BothProvidersPagesGiveUpEveryRateToTheProgramsPattern) {
  auto server = StartServer(Sized(1));
  for (const Provider& provider : kProviders) {
    for (const sim::StoreRegion& region : sim::StoreRegions()) {
      const std::string code(region.currencyCode);
      // A new request for each currency, so no connection or state carries over between
      // currencies.
      HttpRequest request = NewRequest();  // one per currency, as the fetch does
      Get(request, *server, std::string(provider.path) + "?from=CNY&to=" + code + "&q=1",
          {{"Host", server->HostHeader()}, {"User-Agent", provider.userAgent}, {"Accept", "*/*"},
           {"Connection", "keep-alive"}});
      ASSERT_EQ(request.Status(), 200) << provider.path << " " << code;
      EXPECT_EQ(request.GetResponseHeader("Content-Type"), provider.charset);
      const std::string left = CutRate(provider, request.ResponseText(), code);
      const std::string rate = sim::SimulatedRateText(code);
      ASSERT_FALSE(rate.empty()) << code;
      // Provider 2's cell leaves its "<p>" behind; the number reading stops before it.
      EXPECT_EQ(left, provider.path == std::string("/hl/") ? rate : rate + "<p>") << provider.path << " " << code;
    }
  }
}

// ResponseBody holds the bytes as sent. ResponseText holds the page converted, which is why the
// UTF-8 title matches.
TEST(StoreSimRates, SecondProviderIsGb2312AndUnknownPairsHaveNoRate) {
  auto server = StartServer(Sized(1));
  HttpRequest request = NewRequest();
  Get(request, *server, "/hl.asp?from=CNY&to=JPY&q=1");
  const std::string bytes = request.ResponseBody();
  EXPECT_THAT(bytes, HasSubstr("\xc8\xcb\xc3\xf1\xb1\xd2\xb6\xd2\xc8\xd5\xd4\xaa"));  // 人民币兑日元 in GB2312
  EXPECT_THAT(request.ResponseText(), HasSubstr("<title>人民币兑日元汇率查询_汇率换算</title>"));

  for (const Provider& provider : kProviders) {
    // An unknown target currency, a source other than CNY, and an amount other than 1 each still
    // answer 200, but with no rate to cut.
    for (const char* query : {"?from=CNY&to=XYZ&q=1", "?from=USD&to=JPY&q=1", "?from=CNY&to=JPY&q=2"}) {
      Get(request, *server, std::string(provider.path) + query);
      EXPECT_EQ(request.Status(), 200);
      EXPECT_EQ(CutRate(provider, request.ResponseText(), "JPY"), "") << provider.path << query;
    }
  }
}

// The notice path answers 404 until a notice is set. It then answers 200 with the exact bytes, and
// 404 again once the notice is cleared with nullopt.
TEST(StoreSimNotice, NoticeIsServedAsSetAnd404WithoutOne) {
  auto server = StartServer(Sized(1));
  HttpRequest request = NewRequest();
  Get(request, *server, "/Tarnwick/QLMPatch.cfg");
  EXPECT_EQ(request.Status(), 404);

  const std::string notice = "新版本 1.4.0 已发布\r\n请到主页下载";
  server->SetNotice(notice);
  Get(request, *server, "/Tarnwick/QLMPatch.cfg");
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(request.ResponseBody(), notice);

  server->SetNotice(std::nullopt);
  Get(request, *server, "/Tarnwick/QLMPatch.cfg");
  EXPECT_EQ(request.Status(), 404);
}

// ---------------------------------------------------------------------------
// Transport.

TEST(StoreSimTransport, HttpsWorksWithTheCaFileAndFailsWithoutIt) {
  test::TempDir dir;
  std::string error;
  // The certificate, key and CA files are made in the temporary directory. An empty result comes
  // with an error text.
  const auto files = sim::WriteTestCertificates(dir.path(), &error);
  ASSERT_TRUE(files) << error;
  StoreServerOptions options = Sized(30);
  options.tls = true;
  options.certificateFile = files->certificateFile;
  options.privateKeyFile = files->privateKeyFile;
  auto server = StartServer(options);
  ASSERT_THAT(server->BaseUrl(), ::testing::StartsWith("https://127.0.0.1:"));
  const std::string path = CataloguePath("TW", "zh_TW");

  // Without the CA file the handshake fails: the error names the certificate, and the status and
  // body stay empty.
  HttpRequest untrusted = NewRequest();
  Get(untrusted, *server, path);
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("certificate"));
  EXPECT_EQ(untrusted.Status(), 0);
  EXPECT_EQ(untrusted.ResponseBody(), "");

  // Two rounds over the same request give the connection check at the end something to compare.
  HttpRequest trusted = NewRequest(HttpSettings{files->caFile});
  for (int round = 0; round < 2; ++round) {
    Get(trusted, *server, path, CatalogueHeaders(*server));
    ASSERT_EQ(trusted.Status(), 200) << HttpRequest::LastError();
    EXPECT_TRUE(Decompress(trusted.ResponseBody()) == sim::CatalogueJson(server->Data(), "zh_TW", "TW"));
  }
  const auto seen = server->Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().tls);
  EXPECT_THAT(seen.back().headers, ElementsAreArray(CatalogueHeaders(*server)));
  // The last two requests came over the same TLS connection.
  EXPECT_EQ(seen[seen.size() - 2].connection, seen.back().connection) << "TLS connection kept alive";

  // A certificate file that is not there: the server does not start.
  options.certificateFile = dir / "none.pem";
  // Starting fails, and the error names the missing file.
  StoreServer broken(options);
  EXPECT_FALSE(broken.Start(&error));
  EXPECT_THAT(error, HasSubstr("none.pem"));
}

TEST(StoreSimTransport, RefusedConnectionGivesEmptyResults) {
  auto server = StartServer(Sized(1));
  // The URL is taken before Stop, because BaseUrl is empty afterwards.
  const std::string url = server->BaseUrl() + CataloguePath("TW", "zh_TW");
  server->Stop();
  EXPECT_EQ(server->BaseUrl(), "");
  HttpRequest request = NewRequest();
  request.Open("GET", url);
  request.Send();
  // Sending to the stopped port fails in Send, and status, body and text all stay empty.
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("Send"));
  EXPECT_EQ(request.Status(), 0);
  EXPECT_EQ(request.ResponseBody(), "");
  EXPECT_EQ(request.ResponseText(), "");
}

TEST(StoreSimTransport, KeptAliveClientsDoNotHoldTheWorkers) {
  // More clients than workers, each keeping its connection open between
  // requests: idle connections must not wait for a worker.
  StoreServerOptions options = Sized(40);
  // Two workers serve six clients. Each client sleeps 20 ms between its three rounds, so its
  // connection sits idle while the others need a worker.
  options.workerThreads = 2;
  auto server = StartServer(options);
  constexpr int kClients = 6;
  constexpr int kRounds = 3;
  std::vector<std::thread> clients;
  // Each slot is written by its own thread only and read after the joins.
  std::vector<int> good(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      HttpRequest request = NewRequest();
      for (int round = 0; round < kRounds; ++round) {
        Get(request, *server, "/hl/?from=CNY&to=USD&q=1");
        if (request.Status() == 200) ++good[c];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_THAT(good, ::testing::Each(kRounds));
  // Every one of the 6 × 3 requests reached the server.
  EXPECT_EQ(server->RequestCount(), static_cast<std::size_t>(kClients * kRounds));
}

TEST(StoreSimTransport, CookiesAreStoredAndSentBackWithAutoCookiesOn) {
  auto server = StartServer(Sized(1));
  // Both cookies have Path=/, so they also apply to /hl.asp.
  server->AddResponseHeader("/hl/", "Set-Cookie", "session=s1; Path=/; HttpOnly");
  server->AddResponseHeader("/hl/", "Set-Cookie", "region=TW; Path=/");
  CookieJar jar;
  HttpRequest request = NewRequest({}, &jar);
  // Automatic cookies are turned on for this request only; the program's default is off.
  request.SetAutoCookies(1);

  Get(request, *server, "/hl/?from=CNY&to=USD&q=1", {{"Host", server->HostHeader()}});
  ASSERT_EQ(request.Status(), 200);
  // The first request has nothing stored yet, so it sends no Cookie header. The answer fills the
  // jar under 127.0.0.1.
  EXPECT_FALSE(server->Requests().back().Header("Cookie"));
  EXPECT_EQ(jar.CookieValue("127.0.0.1", "session"), "s1");
  EXPECT_EQ(jar.CookieValue("127.0.0.1", "region"), "TW");

  Get(request, *server, "/hl.asp?from=CNY&to=USD&q=1", {{"Host", server->HostHeader()}});
  ASSERT_EQ(request.Status(), 200);
  // Both cookies go back in the order they were set, each followed by "; ".
  EXPECT_EQ(server->Requests().back().Header("Cookie"), "session=s1; region=TW; ");

  // Off (the program's setting): nothing is sent, nothing stored.
  CookieJar untouched;
  HttpRequest plain = NewRequest({}, &untouched);
  Get(plain, *server, "/hl/?from=CNY&to=USD&q=1");
  EXPECT_FALSE(server->Requests().back().Header("Cookie"));
  EXPECT_EQ(untouched.HostCount(), 0);
}

// ---------------------------------------------------------------------------
// Faults as the client sees them.

TEST(StoreSimFaults, EachFaultKindAsTheClientSeesIt) {
  // Seed 5 with 150 offers gives a gzip file of more than 4000 bytes, so cuts at 1000 bytes and at
  // half the size fall inside the body.
  auto server = StartServer(Sized(150, 5));
  const std::string path = CataloguePath("US", "en_US");
  const std::string gzip = server->CatalogueGzip("US", "en_US");
  const std::string json = sim::CatalogueJson(server->Data(), "en_US", "US");
  ASSERT_GT(gzip.size(), 4000u);

  struct Case {
    const char* what;
    Fault fault;
    int status;           // what the client reads
    bool bodyEmpty;       // no bytes at all
    bool bodyIsGzip;      // exactly the catalogue
  };
  // Cases that drop the connection or close it part-way read as status 0 with no body. Cases that
  // end the answer themselves, or replace or damage the body, read as 200 with a body that is not
  // the catalogue. A 503 keeps the real body.
  const Case cases[] = {
      {"status kept with the body", MakeFault([](Fault& f) { f.status = 503; }), 503, false, true},
      {"connection dropped without an answer", MakeFault([](Fault& f) { f.dropConnection = true; }), 0, true, false},
      {"connection closed part-way through the body", MakeFault([](Fault& f) { f.truncateAfter = 1000; }), 0, true, false},
      {"garbage body", MakeFault([](Fault& f) { f.garbageBody = true; }), 200, false, false},
      {"body replaced", MakeFault([](Fault& f) { f.replaceBody = "<html>maintenance</html>"; }), 200, false, false},
      {"complete answer of a shortened body", MakeFault([&](Fault& f) { f.shortenBodyTo = gzip.size() / 2; }), 200, false, false},
      {"body cut without a length", MakeFault([](Fault& f) { f.cutWithoutLength = 1000; }), 200, false, false},
      {"wrong gzip trailer", MakeFault([](Fault& f) { f.wrongGzipTrailer = true; }), 200, false, false},
      {"slow drip of a short body", MakeFault([](Fault& f) {
         f.replaceBody = "drip";
         f.drip = std::chrono::milliseconds(5);
       }),
       200, false, false},
  };
  for (const Case& c : cases) {
    // Only the current case's rule is active. A new request each time keeps LastError and the
    // connection from an earlier case out of it.
    server->ClearFaults();
    server->InjectFault(path, c.fault);
    HttpRequest request = NewRequest();
    Get(request, *server, path, CatalogueHeaders(*server));
    if (c.status == 0) {
      // For status 0, LastError is checked right after this case's send, so it reports this
      // failure.
      EXPECT_THAT(HttpRequest::LastError(), HasSubstr("Send")) << c.what;
    }
    EXPECT_EQ(request.Status(), c.status) << c.what;
    const std::string body = request.ResponseBody();
    EXPECT_EQ(body.empty(), c.bodyEmpty) << c.what;
    EXPECT_EQ(body == gzip, c.bodyIsGzip) << c.what;
  }

  // A cut answer is a prefix; a wrong trailer changes one byte of the CRC-32.
  server->ClearFaults();
  server->InjectFault(path, MakeFault([](Fault& f) { f.cutWithoutLength = 1000; }));
  HttpRequest cut = NewRequest();
  Get(cut, *server, path);
  // The cut body is exactly the first 1000 bytes of the real file.
  EXPECT_EQ(cut.ResponseBody(), gzip.substr(0, 1000));
  server->ClearFaults();
  server->InjectFault(path, MakeFault([](Fault& f) { f.wrongGzipTrailer = true; }));
  Get(cut, *server, path);
  const std::string trailer = cut.ResponseBody();
  ASSERT_EQ(trailer.size(), gzip.size());
  // A gzip file ends with the 4 CRC-32 bytes and then 4 length bytes, so index size − 8 is the
  // CRC's first byte. All 7 bytes after it must be unchanged.
  EXPECT_EQ(trailer.substr(0, gzip.size() - 8), gzip.substr(0, gzip.size() - 8));
  EXPECT_NE(trailer[gzip.size() - 8], gzip[gzip.size() - 8]);
  EXPECT_EQ(trailer.substr(gzip.size() - 7), gzip.substr(gzip.size() - 7));

  // What the codec makes of them: garbage gives nothing, a shortened file
  // gives the part of the catalogue it holds.
  server->ClearFaults();
  server->InjectFault(path, MakeFault([](Fault& f) { f.garbageBody = true; }));
  HttpRequest request = NewRequest();
  Get(request, *server, path);
  // Garbage decodes to an empty string.
  EXPECT_EQ(Decompress(request.ResponseBody()), "");

  server->ClearFaults();
  server->InjectFault(path, MakeFault([&](Fault& f) { f.shortenBodyTo = gzip.size() / 2; }));
  Get(request, *server, path);
  const std::string partial = Decompress(request.ResponseBody());
  EXPECT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), json.size());
  // The decoded part must match the catalogue's JSON from its first byte on.
  EXPECT_TRUE(json.compare(0, partial.size(), partial) == 0) << "a truncated file decodes to a prefix";
}

TEST(StoreSimFaults, DelayBeyondTheTimeoutGivesNoResponse) {
  auto server = StartServer(Sized(1));
  server->InjectFault("/hl/", MakeFault([](Fault& f) { f.delay = std::chrono::milliseconds(5000); }));
  HttpRequest request = NewRequest();
  // The 5000 ms delay outlasts the timeouts set here, so Send fails and nothing is read.
  request.SetTimeouts(0, 1000, 1000, 1000);
  Get(request, *server, "/hl/?from=CNY&to=USD&q=1");
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("Send"));
  EXPECT_EQ(request.Status(), 0);
  EXPECT_EQ(request.ResponseText(), "");
  // A short delay is only a delay.
  server->ClearFaults();
  // The same request is reused after the timeout and gets a normal 200.
  server->InjectFault("/hl/", MakeFault([](Fault& f) { f.delay = std::chrono::milliseconds(50); }));
  Get(request, *server, "/hl/?from=CNY&to=USD&q=1");
  EXPECT_EQ(request.Status(), 200);
  // Stop cuts the long delay of the first request short (checked by this test ending quickly).
}

TEST(StoreSimFaults, RulesMatchByPathPrefixOrWholeTargetAndCanRunOut) {
  auto server = StartServer(Sized(200));
  const std::string page = "/xsearch/store/zh_tw/usa/products" + std::string(kOnSaleQuery);
  struct Probe {
    std::string target;
    int status;
  };
  struct Case {
    const char* what;
    std::string rule;
    FaultMatch match;
    std::vector<Probe> probes;
  };
  // kExact on a bare path ignores the query, while kExact with a query hits that target only.
  // "/hl" as kExact matches neither "/hl/" nor "/hl.asp", but as kPrefix it matches both.
  const std::vector<Case> cases = {
      {"exact path ignores the query", "/xsearch/store/zh_tw/usa/products", FaultMatch::kExact,
       {{page + "0&rows=30", 500}, {page + "30&rows=30", 500}, {"/hl/?from=CNY&to=USD&q=1", 200}}},
      {"exact target with a query hits that page only", page + "30&rows=30", FaultMatch::kExact,
       {{page + "0&rows=30", 200}, {page + "30&rows=30", 500}, {page + "60&rows=30", 200}}},
      {"prefix of the path", "/supercarp/", FaultMatch::kPrefix,
       {{"/supercarp/rating/offers/anonymous?country=TW", 500}, {page + "0&rows=30", 200}}},
      {"exact path does not match longer paths", "/hl", FaultMatch::kExact,
       {{"/hl/?from=CNY&to=USD&q=1", 200}, {"/hl.asp?from=CNY&to=USD&q=1", 200}}},
      {"prefix matches both rate pages", "/hl", FaultMatch::kPrefix,
       {{"/hl/?from=CNY&to=USD&q=1", 500}, {"/hl.asp?from=CNY&to=USD&q=1", 500}}},
  };
  HttpRequest request = NewRequest();
  for (const Case& c : cases) {
    server->ClearFaults();
    // The default times keeps the rule active for every probe in the case.
    server->InjectFault(c.rule, StatusFault(500), c.match);
    for (const Probe& probe : c.probes) {
      Get(request, *server, probe.target);
      EXPECT_EQ(request.Status(), probe.status) << c.what << ": " << probe.target;
    }
  }

  // A rule for two requests, then the route answers normally again; the
  // newest rule wins over an older one.
  server->ClearFaults();
  // The 429 rule is newer, so it answers first and then runs out. The 502 rule answers twice, and
  // the route then answers normally.
  server->InjectFault("/hl/", StatusFault(502, 2));
  server->InjectFault("/hl/", StatusFault(429, 1));
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    Get(request, *server, "/hl/?from=CNY&to=USD&q=1");
    statuses.push_back(request.Status());
  }
  EXPECT_THAT(statuses, ElementsAre(429, 502, 502, 200));
}

// ---------------------------------------------------------------------------
// The store-sim program.

#ifdef QLM_STORE_SIM_EXECUTABLE
TEST(StoreSimProgram, PrintsItsAddressWritesTheEndpointsAndStopsOnSigterm) {
  test::TempDir dir;
  // An unrelated section, to check that writing the endpoints keeps the rest of the file.
  test::WriteFileBytes(dir / "QLM.ini", "[EX]\r\nTWD=4.43\r\n");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The child points stdout at the pipe and closes both ends before exec. _exit(127) is reached
  // only if exec fails.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(QLM_STORE_SIM_EXECUTABLE, "store-sim", "--offers", "25", "--seed", "9", "--notice", "版本 2.0",
          "--write-ini", dir.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its write end, so a read sees end of file once the child's stdout closes.
  close(out[1]);
  // The first line, within a few seconds.
  std::string line;
  // At most 50 polls of 100 ms, about five seconds. The loop stops at the first newline, at end of
  // file or on a read error.
  for (int waited = 0; line.find('\n') == std::string::npos && waited < 50; ++waited) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(out[0]);
  const std::string base = line.substr(0, line.find('\n'));
  EXPECT_THAT(base, ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));

  // A lambda builds the IniFile so it can be const.
  const IniFile ini = [&] {
    IniFile file;
    file.Load(dir / "QLM.ini");
    return file;
  }();
  // --write-ini set all five endpoint keys to the printed base URL.
  for (const char* key : {"StoreApi", "StoreWeb", "RateProvider1", "RateProvider2", "Maker"}) {
    EXPECT_EQ(ini.Read("Endpoints", key, ""), base) << key;
  }
  EXPECT_EQ(ini.Read("EX", "TWD", ""), "4.43") << "the rest of the file stays";
  // And the program takes them.
  std::vector<std::string> warnings;
  const EndpointSettings endpoints = ReadEndpointSettings(dir / "QLM.ini", &warnings);
  EXPECT_THAT(warnings, ::testing::IsEmpty());
  EXPECT_EQ(endpoints.storeApi, base);
  EXPECT_EQ(endpoints.storeWeb, base);
  EXPECT_EQ(endpoints.rateProvider1, base);
  EXPECT_EQ(endpoints.rateProvider2, base);
  EXPECT_EQ(endpoints.maker, base);

  HttpRequest request = NewRequest();
  request.Open("GET", base + "/Tarnwick/QLMPatch.cfg");
  request.Send();
  EXPECT_EQ(request.ResponseBody(), "版本 2.0");
  request.Open("GET", base + CataloguePath("TW", "zh_TW"));
  request.Send();
  // Regenerated from seed 9 and 25 offers, the arguments the program got, so equal bytes show both
  // sides generate alike.
  EXPECT_TRUE(Decompress(request.ResponseBody()) ==
              sim::CatalogueJson(sim::GenerateStoreData(9, 25), "zh_TW", "TW"));

  kill(pid, SIGTERM);
  int status = 0;
  bool ended = false;
  // Polled with WNOHANG up to 50 times, 100 ms apart. If it is still running, SIGKILL and a
  // blocking waitpid reap the child before the test fails.
  for (int waited = 0; waited < 50 && !ended; ++waited) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "store-sim did not stop on SIGTERM";
  }
  // A clean stop means a normal exit with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

}  // namespace
}  // namespace qlm
