/*
 * Answers every request the loopback HTTP server receives, playing the store's catalogue, on-sale
 * search, price service, two rate pages and notice from data generated once at construction. Each
 * request passes through Answer: it is recorded, routed to a page builder, adjusted by
 * price-region rules and by the newest matching injected fault, and given any extra headers. The
 * Set/Add/Inject/Clear methods change this behaviour while the server runs. They share mutex_ with
 * Answer and Route, which run on the HTTP server's threads. Compressed catalogues are cached
 * separately under catalogue_mutex_.
 */
#include "store_server.h"

#include <zlib.h>

#include <charconv>
#include <stdexcept>
#include <utility>

#include "rate_pages.h"
#include "store_pages.h"
#include "support/ascii_text.h"

namespace qlm::sim {
namespace {

// Paths the simulator answers; every other path gets 404 before the method is even checked.
constexpr std::string_view kCataloguePrefix = "/supercat/";
constexpr std::string_view kOnSalePath = "/xsearch/store/zh_tw/usa/products";
constexpr std::string_view kPricePath = "/supercarp/rating/offers/anonymous";
constexpr std::string_view kRateProvider1Path = "/hl/";
constexpr std::string_view kRateProvider2Path = "/hl.asp";
constexpr std::string_view kNoticePath = "/Tarnwick/QLMPatch.cfg";
constexpr std::string_view kOnSaleFilter = "price:on-sale";
constexpr int kDefaultPageRows = 30;

PlannedResponse TextAnswer(int status, std::string_view contentType, std::string body) {
  PlannedResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", std::string(contentType)});
  response.body = std::move(body);
  return response;
}

PlannedResponse NotFound() { return TextAnswer(404, "text/plain; charset=utf-8", "404 Not Found\n"); }

const StoreRegion* FindRegion(std::string_view countryCode) {
  for (const StoreRegion& region : StoreRegions()) {
    if (region.countryCode == countryCode) return &region;
  }
  return nullptr;
}

// Catalogue languages served for a region: Traditional Chinese, or English
// of the region itself.
bool IsServedLanguage(std::string_view countryCode, std::string_view language) {
  // "zh_TW" is served everywhere. An English language must name the region itself, so "en_US" is
  // served only for country code US.
  return language == "zh_TW" || (language.size() == 5 && language.substr(0, 3) == "en_" &&
                                 language.substr(3) == countryCode);
}

// Parses "/supercat/CC/LANG/supercat-PCWIN_MAC-CC-LANG.json.gz" into CC and LANG.
bool ParseCataloguePath(std::string_view path, std::string& countryCode, std::string& language) {
  // "/supercat/US/en_US/supercat-PCWIN_MAC-US-en_US.json.gz" gives US and en_US. A file name that
  // disagrees with the two folders, or any extra slash, is rejected.
  if (path.substr(0, kCataloguePrefix.size()) != kCataloguePrefix) return false;
  std::string_view rest = path.substr(kCataloguePrefix.size());
  const std::size_t slash1 = rest.find('/');
  if (slash1 == std::string_view::npos) return false;
  const std::size_t slash2 = rest.find('/', slash1 + 1);
  if (slash2 == std::string_view::npos) return false;
  countryCode = rest.substr(0, slash1);
  language = rest.substr(slash1 + 1, slash2 - slash1 - 1);
  const std::string file = "supercat-PCWIN_MAC-" + countryCode + "-" + language + ".json.gz";
  return rest.substr(slash2 + 1) == file;
}

// A missing parameter takes the fallback. An empty value, a negative number or trailing text gives
// nullopt, which the caller answers with 400. Zero passes here; OnSalePageJson then raises a page
// size of 0 to 1.
std::optional<int> ParseCount(std::optional<std::string> text, int fallback) {
  if (!text) return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
  return value;
}

// Deterministic bytes that no reader takes for JSON, XML, gzip or a page:
// they begin with a control byte and hold no zero byte, so a reader that
// stops at the first zero still sees all of them.
std::string GarbageBytes(std::size_t length) {
  // Always at least 64 bytes, so even an empty body is replaced by noise. A fixed-seed linear
  // congruential generator maps each step into 1 to 255, so no byte is zero.
  std::string bytes(std::max<std::size_t>(length, 64), '\0');
  std::uint32_t state = 0x2545F491u;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(1 + (state >> 24) % 255);
  }
  bytes[0] = '\x01';
  return bytes;
}

// Prefix rules compare against the whole target, query included. An exact rule without '?' matches
// the path under any query; an exact rule with '?' must equal the full target.
bool RuleMatches(const std::string& rule, FaultMatch match, const RecordedRequest& request) {
  if (match == FaultMatch::kPrefix) return request.target.compare(0, rule.size(), rule) == 0;
  return rule.find('?') == std::string::npos ? request.path == rule : request.target == rule;
}

}  // namespace

// deflateBound gives room for the whole output, so a single deflate call with Z_FINISH must reach
// Z_STREAM_END. Anything else throws.
std::string GzipBytes(std::string_view bytes) {
  z_stream stream{};
  // 15 window bits for the largest window, + 16 for gzip framing instead of zlib's.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// A '%' followed by two hex digits becomes one byte; an incomplete or non-hex escape such as "%zz"
// is copied as it is. '+' is not turned into a space.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Keys are decoded before comparing and the first match wins. A key without '=' yields an empty
// string, not nullopt.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key) {
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (PercentDecode(pair.substr(0, equals)) == key) {
      return equals == std::string_view::npos ? std::string() : PercentDecode(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

// The initializers read options_ and then data_, so those members must already be initialized when
// data_ and onSale_ are built. The handler captures this, so requests reach Answer only while the
// object lives.
StoreServer::StoreServer(StoreServerOptions options)
    : options_(std::move(options)),
      data_(GenerateStoreData(options_.seed, options_.offers)),
      onSale_(OnSaleOfferIndices(data_)),
      http_([this](const RecordedRequest& request) { return Answer(request); }),
      notice_(options_.notice) {}

// Stops the HTTP server first, so no worker is still in Answer while the members are destroyed.
StoreServer::~StoreServer() { Stop(); }

bool StoreServer::Start(std::string* error) {
  LoopbackHttpServerOptions http;
  http.port = options_.port;
  http.tls = options_.tls;
  http.certificateFile = options_.certificateFile;
  http.privateKeyFile = options_.privateKeyFile;
  http.workerThreads = options_.workerThreads;
  return http_.Start(http, error);
}

void StoreServer::Stop() { http_.Stop(); }

bool StoreServer::IsRunning() const { return http_.IsRunning(); }

std::uint16_t StoreServer::Port() const { return http_.Port(); }

// Empty while stopped, since the port is only known once the server is running.
std::string StoreServer::BaseUrl() const {
  if (!IsRunning()) return {};
  return std::string(options_.tls ? "https://" : "http://") + HostHeader();
}

std::string StoreServer::HostHeader() const {
  if (!IsRunning()) return {};
  return "127.0.0.1:" + std::to_string(Port());
}

void StoreServer::SetNotice(std::optional<std::string> bytes) {
  std::lock_guard lock(mutex_);
  notice_ = std::move(bytes);
}

// Keyed by the target currency, which is the "to" value Route looks up. Passing nullopt brings
// back the simulated quote.
void StoreServer::SetRateText(std::string currencyCode, std::optional<std::string> shown) {
  std::lock_guard lock(mutex_);
  if (shown) {
    rate_texts_[std::move(currencyCode)] = std::move(*shown);
  } else {
    rate_texts_.erase(currencyCode);
  }
}

void StoreServer::SetRateLatency(std::chrono::milliseconds latency) {
  std::lock_guard lock(mutex_);
  rate_latency_ = latency;
}

// A rule with times of zero is never stored. A positive count is used up one request at a time;
// any other count keeps the rule.
void StoreServer::InjectFault(std::string rule, Fault fault, FaultMatch match) {
  std::lock_guard lock(mutex_);
  if (fault.times == 0) return;
  faults_.push_back({std::move(rule), match, std::move(fault)});
}

void StoreServer::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void StoreServer::AddPriceRegionRule(std::string countryCode, PriceRegionRule rule) {
  std::lock_guard lock(mutex_);
  if (rule.times == 0) return;
  price_rules_.emplace_back(std::move(countryCode), std::move(rule));
}

void StoreServer::SetPriceLatency(std::chrono::milliseconds perAnswer) {
  std::lock_guard lock(mutex_);
  price_latency_ = perAnswer;
}

void StoreServer::ClearPriceRules() {
  std::lock_guard lock(mutex_);
  price_rules_.clear();
  price_latency_ = std::chrono::milliseconds(0);
}

// The per-answer latency applies to every price request. A rule applies only when its country
// equals the request's country value, and the newest such rule wins.
void StoreServer::ApplyPriceRules(const RecordedRequest& request, PlannedResponse& response) {
  const std::string country = QueryValue(request.query, "country").value_or("");
  std::lock_guard lock(mutex_);
  response.delay += price_latency_;
  for (auto it = price_rules_.rbegin(); it != price_rules_.rend(); ++it) {
    if (it->first != country) continue;
    const PriceRegionRule rule = it->second;
    // The rule is copied before erasing, because erasing invalidates it. std::next(it).base() is
    // the forward iterator to the same element as the reverse iterator it.
    if (it->second.times > 0 && --it->second.times == 0) price_rules_.erase(std::next(it).base());
    if (rule.body) response.body = *rule.body;
    if (rule.status) response.status = *rule.status;
    if (rule.retryAfter) response.headers.push_back({"Retry-After", *rule.retryAfter});
    // The rule's dropConnection replaces the value the response had before.
    response.dropConnection = rule.dropConnection;
    response.delay += rule.delay;
    return;
  }
}

void StoreServer::AddResponseHeader(std::string targetPrefix, std::string name, std::string value) {
  std::lock_guard lock(mutex_);
  extra_headers_.push_back({std::move(targetPrefix), {std::move(name), std::move(value)}});
}

void StoreServer::ClearResponseHeaders() {
  std::lock_guard lock(mutex_);
  extra_headers_.clear();
}

std::vector<RecordedRequest> StoreServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t StoreServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void StoreServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// An empty result means the region or language is not served, which Route turns into 404.
std::string StoreServer::CatalogueGzip(std::string_view countryCode, std::string_view language) const {
  if (FindRegion(countryCode) == nullptr || !IsServedLanguage(countryCode, language)) return {};
  const std::string key = std::string(countryCode) + "/" + std::string(language);
  // Held while compressing: a second request for the same catalogue waits
  // for the first instead of compressing it again.
  std::lock_guard lock(catalogue_mutex_);
  auto& slot = catalogues_[key];
  // Each catalogue is built and compressed once per server; later requests copy the cached bytes.
  if (!slot) slot = std::make_shared<const std::string>(GzipBytes(CatalogueJson(data_, language, countryCode)));
  return *slot;
}

std::optional<Fault> StoreServer::TakeFault(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.rbegin(); it != faults_.rend(); ++it) {
    if (!RuleMatches(it->rule, it->match, request)) continue;
    Fault fault = it->fault;
    if (it->fault.times > 0 && --it->fault.times == 0) faults_.erase(std::next(it).base());
    return fault;
  }
  return std::nullopt;
}

// Every request is recorded first, including those answered with 404 or 405.
PlannedResponse StoreServer::Answer(const RecordedRequest& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  PlannedResponse response = Route(request);
  if (request.path == kPricePath) ApplyPriceRules(request, response);

  if (const std::optional<Fault> fault = TakeFault(request)) {
    if (fault->status) response.status = *fault->status;
    if (fault->replaceBody) response.body = *fault->replaceBody;
    // Garbage keeps the current body length (at least 64 bytes), so a fault with both replaceBody
    // and garbageBody sends noise of the replaced body's length.
    if (fault->garbageBody) response.body = GarbageBytes(response.body.size());
    if (fault->shortenBodyTo && *fault->shortenBodyTo < response.body.size()) response.body.resize(*fault->shortenBodyTo);
    // 18 bytes is the smallest gzip stream (10-byte header and 8-byte trailer). The flipped byte
    // is the first byte of the trailer's CRC32, so the data still inflates but the check fails.
    if (fault->wrongGzipTrailer && response.body.size() >= 18) response.body[response.body.size() - 8] ^= 0x5a;
    response.truncateAfter = fault->truncateAfter;
    // cutWithoutLength overrides truncateAfter and also drops the length header.
    if (fault->cutWithoutLength) {
      response.truncateAfter = fault->cutWithoutLength;
      response.withoutLength = true;
    }
    response.dripInterval = fault->drip;
    response.endlessChunked = fault->endlessChunked;
    response.delay += fault->delay;
    response.dropConnection = response.dropConnection || fault->dropConnection;
  }

  std::lock_guard lock(mutex_);
  // Extra headers match by target prefix. Every matching entry is appended in the order it was
  // added.
  for (const ExtraHeader& extra : extra_headers_) {
    if (request.target.compare(0, extra.targetPrefix.size(), extra.targetPrefix) == 0) {
      response.headers.push_back(extra.header);
    }
  }
  return response;
}

PlannedResponse StoreServer::Route(const RecordedRequest& request) const {
  const std::string_view path = request.path;
  const bool known = path.substr(0, kCataloguePrefix.size()) == kCataloguePrefix || path == kOnSalePath ||
                     path == kPricePath || path == kRateProvider1Path || path == kRateProvider2Path ||
                     path == kNoticePath;
  if (!known) return NotFound();
  // Only known paths reach this check, so a POST to an unknown path gets 404, not 405.
  if (request.method != "GET" && request.method != "HEAD") {
    PlannedResponse response = TextAnswer(405, "text/plain; charset=utf-8", "405 Method Not Allowed\n");
    response.headers.push_back({"Allow", "GET, HEAD"});
    return response;
  }

  if (path.substr(0, kCataloguePrefix.size()) == kCataloguePrefix) {
    std::string countryCode;
    std::string language;
    if (!ParseCataloguePath(path, countryCode, language)) return NotFound();
    std::string gzip = CatalogueGzip(countryCode, language);
    if (gzip.empty()) return NotFound();
    return TextAnswer(200, "application/x-gzip", std::move(gzip));
  }

  if (path == kOnSalePath) {
    if (QueryValue(request.query, "filterQuery").value_or("") != kOnSaleFilter) {
      return TextAnswer(400, "application/json; charset=UTF-8",
                        "{\"error\":\"only filterQuery=price:on-sale is served here\"}");
    }
    const std::optional<int> start = ParseCount(QueryValue(request.query, "start"), 0);
    const std::optional<int> rows = ParseCount(QueryValue(request.query, "rows"), kDefaultPageRows);
    if (!start || !rows) return TextAnswer(400, "application/json; charset=UTF-8", "{\"error\":\"bad start or rows\"}");
    return TextAnswer(200, "application/json; charset=UTF-8", OnSalePageJson(data_, onSale_, *start, *rows));
  }

  if (path == kPricePath) {
    const std::vector<std::string> ids = SplitOfferIds(QueryValue(request.query, "offerIds").value_or(""));
    return TextAnswer(200, "application/xml; charset=UTF-8",
                      PriceServiceXml(data_, ids, QueryValue(request.query, "country").value_or(""),
                                      QueryValue(request.query, "currency").value_or("")));
  }

  if (path == kRateProvider1Path || path == kRateProvider2Path) {
    const std::string from = QueryValue(request.query, "from").value_or("");
    const std::string to = QueryValue(request.query, "to").value_or("");
    const std::string amount = QueryValue(request.query, "q").value_or("");
    std::optional<std::string> shown;
    std::chrono::milliseconds latency{0};
    {
      std::lock_guard lock(mutex_);
      // The override is looked up by the target currency alone, and the latency replaces any
      // earlier delay; both are read under the lock together.
      if (const auto it = rate_texts_.find(to); it != rate_texts_.end()) shown = it->second;
      latency = rate_latency_;
    }
    PlannedResponse response =
        path == kRateProvider1Path
            ? TextAnswer(200, "text/html; charset=utf-8", RateProvider1Page(from, to, amount, shown))
            : TextAnswer(200, "text/html; charset=gb2312", RateProvider2Page(from, to, amount, shown));
    response.delay = latency;
    return response;
  }

  // The notice.
  std::lock_guard lock(mutex_);
  // The notice is read under the lock because SetNotice can replace it while requests are being
  // answered.
  if (!notice_) return NotFound();
  return TextAnswer(200, "text/plain", *notice_);
}

}  // namespace qlm::sim
