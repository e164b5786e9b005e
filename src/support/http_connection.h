#pragma once
// The transfer object behind an HttpRequest: one libcurl easy handle, the
// request being prepared and the last response. Used only by HttpRequest;
// see support/http_request.h for what goes on the wire.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/http_request.h"

namespace qlm {

// The description of the last failed request call on this thread.
void SetHttpLastError(std::string text);
const std::string& HttpLastError();

// Readies libcurl for the process; safe to call from any thread, any number of times.
void EnsureCurlReady();

// Default time-outs: 60 s to connect (name lookup included), 30 s without a
// byte sent or received once connected.
constexpr std::int32_t kDefaultConnectMs = 60000;
constexpr std::int32_t kDefaultTransferMs = 30000;

// At most this many redirects are followed in a row.
constexpr long kMaxRedirects = 10;

// The body is reserved up to this size from Content-Length; beyond it, the
// buffer grows as data arrives (a forged length cannot reserve gigabytes).
constexpr curl_off_t kMaxBodyReserve = curl_off_t{256} << 20;
// Without a Content-Length, the body is reserved up to the limit of the
// request, but at most this much (an address range; pages count once written).
constexpr std::uint64_t kUnknownBodyReserve = std::uint64_t{16} << 20;

// The largest response header taken: libcurl refuses a longer header line
// itself (CURL_MAX_HTTP_HEADER, 100 KiB), and the whole header of one
// response is held to the same, so a server cannot make the program hold
// more than that before the body's own limit applies.
constexpr std::size_t kMaxResponseHeaderBytes = CURL_MAX_HTTP_HEADER;
// Why a response whose header grew beyond kMaxResponseHeaderBytes failed.
std::string ResponseHeaderTooLargeText();

class HttpConnection {
 public:
  enum class Phase { kIdle, kOpened, kSent };

  explicit HttpConnection(CURL* easy) : easy_(easy) {}
  ~HttpConnection() {
    curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void Open(std::string_view method, std::string_view url);
  void SetHeader(std::string_view name, std::string_view value);
  void SetCredentials(std::string_view user_name, std::string_view password, std::int32_t flags);
  void SetProxy(std::int32_t setting, std::string_view server, std::string_view bypass_list);
  void SetTimeouts(std::int32_t resolve_ms, std::int32_t connect_ms, std::int32_t send_ms, std::int32_t receive_ms);
  void SetTransferDeadline(std::int32_t deadline_ms) { deadline_ms_ = std::max(deadline_ms, 0); }
  void SetMaxResponseBytes(std::uint64_t bytes) { max_body_override_ = bytes; }
  void Perform(const std::string* body, const HttpSettings& settings);
  void Abort();

  Phase phase() const { return phase_; }
  bool has_response() const { return has_response_; }
  long status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::string& header_text() const { return header_text_; }
  const std::string& body() const { return body_; }
  std::string TakeBody() { return std::exchange(body_, std::string()); }

 private:
  struct Header {
    std::string name;
    std::string value;
  };
  enum class ProxyMode { kEnvironment, kDirect, kNamed };

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

  void ClearResponse();
  // Runs the configured transfer to its end, or until `stop` ends it (then
  // with abort_reason_ set). The transfer runs on a multi handle of its own,
  // which keeps the live connections between exchanges and can be woken
  // from another thread, so a stop request ends a wait at once.
  CURLcode Run(const StopCondition& stop);
  bool Configure(const std::string* body, const HttpSettings& settings, curl_slist** header_list);
  bool ApplyCaBundle(const HttpSettings& settings);

  CURL* easy_;
  CURLM* multi_ = nullptr;  // made on the first exchange
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};

  // The request being prepared.
  Phase phase_ = Phase::kIdle;
  std::string method_;
  std::string url_;
  bool https_ = false;
  std::vector<Header> headers_;
  std::string user_name_;
  std::string password_;
  std::int32_t credential_target_ = -1;  // -1 none, 0 server, 1 proxy

  // Kept across Opens.
  ProxyMode proxy_mode_ = ProxyMode::kDirect;
  std::string proxy_server_;
  std::string proxy_bypass_;
  std::int32_t connect_ms_ = kDefaultConnectMs;
  std::int32_t transfer_ms_ = kDefaultTransferMs;
  std::string ca_bundle_;  // system roots plus the extra CA file, built on first HTTPS use
  bool ca_bundle_ready_ = false;
  std::int32_t deadline_ms_ = 0;            // 0: the settings' transferDeadline
  std::uint64_t max_body_override_ = 0;     // 0: the settings' maxResponseBytes
  // The settings' progress callback during Perform; nullptr otherwise.
  const std::function<void(std::uint64_t, std::uint64_t)>* progress_ = nullptr;

  // The exchange under way.
  using Clock = std::chrono::steady_clock;
  Clock::time_point last_byte_at_{};  // the last byte sent or received (or the end of connecting)
  curl_off_t last_uploaded_ = 0;
  std::uint64_t max_body_ = 0;
  std::string abort_reason_;  // why a callback ended the transfer; "" when none did
  std::size_t header_bytes_ = 0;  // of the response being read, its status line included
  bool header_done_ = false;      // the blank line that ends its header was read

  // The last response.
  bool has_response_ = false;
  long status_ = 0;
  std::string reason_;
  std::string header_text_;
  std::string body_;
};

}  // namespace qlm
