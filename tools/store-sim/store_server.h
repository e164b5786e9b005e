#pragma once
// The store simulator: an HTTP(S) server on 127.0.0.1 that answers every
// outside request of the program from generated store data
// (catalogue_generator.h, store_pages.h) and the rate pages (rate_pages.h).
//
// Routes (GET and HEAD; anything else on them is 405, unknown paths 404):
//   /supercat/CC/zh_TW/supercat-PCWIN_MAC-CC-zh_TW.json.gz   catalogue, gzip bytes
//   /supercat/CC/en_CC/supercat-PCWIN_MAC-CC-en_CC.json.gz   (CC one of the 24 regions; else 404)
//   /xsearch/store/zh_tw/usa/products?...&filterQuery=price%3Aon-sale&start=S&rows=R
//                                                           on-sale search page, JSON
//   /supercarp/rating/offers/anonymous?country=..&currency=..&offerIds=a,b
//                                                           price service, XML (ids percent-decoded)
//   /hl/?from=CNY&to=CODE&q=1                               rate provider 1, UTF-8 HTML
//   /hl.asp?from=CNY&to=CODE&q=1                            rate provider 2, GB2312 HTML
//   /Tarnwick/QLMPatch.cfg                                  the maker's notice (404 when none is set)
// All hosts of the program live on this one server; the routes do not clash.
//
// Tests start it in-process; tools/store-sim/main.cpp runs it as a program.
// Every public member is thread-safe.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_generator.h"
#include "loopback_http_server.h"

namespace qlm::sim {

struct StoreServerOptions {
  std::uint64_t seed = 1;
  int offers = 200;
  std::uint16_t port = 0;  // 0: any free port
  bool tls = false;
  std::filesystem::path certificateFile;  // PEM; with tls
  std::filesystem::path privateKeyFile;   // PEM; with tls
  int workerThreads = 4;
  std::optional<std::string> notice;  // the notice's bytes, served as they are
};

// Something to do wrong on requests that match a rule. The parts combine:
// the delay comes first, then the connection is dropped, or the answer is
// sent with its status, body and length changes applied.
struct Fault {
  std::optional<int> status;                  // answer with this status (the route's body is kept)
  std::chrono::milliseconds delay{0};         // wait before answering
  bool dropConnection = false;                // close without sending anything
  std::optional<std::size_t> truncateAfter;   // announce the full length, send this many body bytes, close
  std::optional<std::size_t> shortenBodyTo;   // a complete answer whose body is only the first n bytes
  bool garbageBody = false;                   // the body replaced by bytes that are no JSON, XML, gzip or page
  std::optional<std::string> replaceBody;     // the body replaced by these bytes
  // A 200-looking answer cut short: the head without a length, then this
  // many body bytes and a close, so nothing on the wire tells it is cut.
  std::optional<std::size_t> cutWithoutLength;
  std::chrono::milliseconds drip{0};          // not 0: the body one byte at a time, this long apart
  bool endlessChunked = false;                // a chunked body that never ends (see PlannedResponse)
  bool wrongGzipTrailer = false;              // the CRC-32 in a gzip body's trailer changed
  int times = -1;                             // applies to this many requests, then goes away; -1: until cleared
};

// How the price service answers one region (matched by the request's
// "country"). The parts combine like a fault's: the connection is dropped, or
// the answer goes out with its body, status and header replaced.
struct PriceRegionRule {
  std::optional<std::string> body;        // served instead of the generated answer
  std::optional<int> status;              // answer with this status (429 and 503 for throttling)
  std::optional<std::string> retryAfter;  // add a Retry-After header with this value
  bool dropConnection = false;            // close without sending anything
  std::chrono::milliseconds delay{0};     // wait this long more than the service's latency
  int times = -1;                         // applies to this many answers, then goes away; -1: until cleared
};

enum class FaultMatch {
  kExact,   // the rule equals the path, or, when it holds "?", the whole target (path and query)
  kPrefix,  // the target begins with the rule
};

class StoreServer {
 public:
  explicit StoreServer(StoreServerOptions options = {});
  ~StoreServer();  // Stop()
  StoreServer(const StoreServer&) = delete;
  StoreServer& operator=(const StoreServer&) = delete;

  // Listens on 127.0.0.1. False, with the reason in `error`, when the port
  // or the certificate cannot be used.
  bool Start(std::string* error = nullptr);
  void Stop();
  bool IsRunning() const;

  std::uint16_t Port() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"; "" when stopped.
  std::string BaseUrl() const;
  // "127.0.0.1:PORT", the value of the "Host" header for BaseUrl.
  std::string HostHeader() const;

  const StoreData& Data() const { return data_; }
  const StoreServerOptions& Options() const { return options_; }

  // The maker's notice; nothing: the notice path answers 404.
  void SetNotice(std::optional<std::string> bytes);

  // What both rate pages show as the value of one yuan in `currencyCode`
  // ("0.1405", "3,345.12", any text), in place of the simulated quote;
  // nothing goes back to the simulated quote.
  void SetRateText(std::string currencyCode, std::optional<std::string> shown);
  // How long every answer of the two rate pages waits before it is sent, as
  // a slow provider would (0: none). An answer that a fault changes waits
  // only the fault's delay.
  void SetRateLatency(std::chrono::milliseconds latency);

  // Rules are tried newest first; the first that matches applies.
  void InjectFault(std::string rule, Fault fault, FaultMatch match = FaultMatch::kExact);
  void ClearFaults();

  // The price service. Rules of a region are tried newest first, the first
  // that matches applies (before any fault). The latency delays every
  // answer of the service, as a distant server would.
  void AddPriceRegionRule(std::string countryCode, PriceRegionRule rule);
  void SetPriceLatency(std::chrono::milliseconds perAnswer);
  void ClearPriceRules();  // the rules and the latency

  // Adds a header to every answer whose target begins with `targetPrefix`
  // ("/" for all), e.g. a Set-Cookie. Added after the route's own headers.
  void AddResponseHeader(std::string targetPrefix, std::string name, std::string value);
  void ClearResponseHeaders();

  // Every request received (also those answered with a fault), in order.
  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  void ClearRequests();

  // The catalogue as served for a region and language ("zh_TW" or
  // "en_" + region), gzip bytes; "" for a region or language not served.
  std::string CatalogueGzip(std::string_view countryCode, std::string_view language) const;

 private:
  struct FaultRule {
    std::string rule;
    FaultMatch match;
    Fault fault;
  };
  struct ExtraHeader {
    std::string targetPrefix;
    HttpHeader header;
  };

  PlannedResponse Answer(const RecordedRequest& request);
  PlannedResponse Route(const RecordedRequest& request) const;
  std::optional<Fault> TakeFault(const RecordedRequest& request);
  void ApplyPriceRules(const RecordedRequest& request, PlannedResponse& response);

  StoreServerOptions options_;
  StoreData data_;
  std::vector<std::size_t> onSale_;  // found once: the feed asks page after page
  LoopbackHttpServer http_;

  mutable std::mutex mutex_;
  std::optional<std::string> notice_;
  std::map<std::string, std::string, std::less<>> rate_texts_;
  std::chrono::milliseconds rate_latency_{0};
  std::vector<FaultRule> faults_;
  std::vector<ExtraHeader> extra_headers_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::pair<std::string, PriceRegionRule>> price_rules_;
  std::chrono::milliseconds price_latency_{0};
  // Compressed catalogues by "CC/language", made on first request.
  mutable std::mutex catalogue_mutex_;
  mutable std::map<std::string, std::shared_ptr<const std::string>> catalogues_;
};

// Compresses with gzip framing (RFC 1952). Throws std::runtime_error only
// when zlib cannot allocate.
std::string GzipBytes(std::string_view bytes);

// "%XX" sequences decoded; everything else (also "+") kept.
std::string PercentDecode(std::string_view text);

// The decoded value of the first `key` in a query string "a=1&b=2", or
// nothing when the key is absent.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key);

}  // namespace qlm::sim
