#include "support/http_connection.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <utility>

#include "support/ascii_text.h"
#include "support/file_system.h"

namespace qlm {
namespace {

thread_local std::string t_last_error;

void SetLastError(std::string text) { t_last_error = std::move(text); }

// An HTTP token (RFC 9110 "tchar"): what a method or header name may hold.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

}  // namespace

std::string ResponseHeaderTooLargeText() {
  return "the response header is larger than " + std::to_string(kMaxResponseHeaderBytes / 1024) + " KiB";
}

void SetHttpLastError(std::string text) { SetLastError(std::move(text)); }
const std::string& HttpLastError() { return t_last_error; }

void EnsureCurlReady() {
  // libcurl's global set-up must run once per process before any handle
  // exists, and not concurrently with itself.
  static const CURLcode init_result = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init_result;
}

void HttpConnection::ClearResponse() {
  has_response_ = false;
  status_ = 0;
  reason_.clear();
  header_text_.clear();
  body_.clear();
}

void HttpConnection::Open(std::string_view method, std::string_view url) {
  phase_ = Phase::kIdle;
  headers_.clear();
  user_name_.clear();
  password_.clear();
  credential_target_ = -1;
  ClearResponse();

  if (!IsToken(method)) {
    SetLastError("Open: the method \"" + std::string(method) + "\" is not a valid HTTP method");
    return;
  }
  // Parse the URL now, so that a bad address is refused at Open and not at
  // Send. A URL without a scheme is not guessed at.
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    SetLastError("Open: out of memory");
    return;
  }
  const std::string url_text(url);
  CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url_text.c_str(), 0);
  char* scheme = nullptr;
  if (code == CURLUE_OK) code = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
  const std::string scheme_text = scheme != nullptr ? LowerAscii(scheme) : std::string();
  curl_free(scheme);
  curl_url_cleanup(parsed);
  if (code != CURLUE_OK) {
    SetLastError("Open: the URL \"" + url_text + "\" is not valid: " + curl_url_strerror(code));
    return;
  }
  if (scheme_text != "http" && scheme_text != "https") {
    SetLastError("Open: the URL \"" + url_text + "\" is not an http or https address");
    return;
  }
  method_ = std::string(method);
  url_ = url_text;
  https_ = scheme_text == "https";
  phase_ = Phase::kOpened;
}

void HttpConnection::SetHeader(std::string_view name, std::string_view value) {
  if (phase_ != Phase::kOpened) {
    SetLastError(phase_ == Phase::kSent ? "SetRequestHeader: the request has already been sent; open it again"
                                        : "SetRequestHeader: the request has not been opened");
    return;
  }
  if (!IsToken(name)) {
    SetLastError("SetRequestHeader: \"" + std::string(name) + "\" is not a valid header name");
    return;
  }
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    SetLastError("SetRequestHeader: the value of \"" + std::string(name) + "\" holds a line break or a zero byte");
    return;
  }
  const auto same = std::find_if(headers_.begin(), headers_.end(),
                                 [&](const Header& h) { return EqualsIgnoringAsciiCase(h.name, name); });
  if (value.empty()) {
    if (same != headers_.end()) headers_.erase(same);
  } else if (same != headers_.end()) {
    same->value = std::string(value);
  } else {
    headers_.push_back({std::string(name), std::string(value)});
  }
}

void HttpConnection::SetCredentials(std::string_view user_name, std::string_view password, std::int32_t flags) {
  if (phase_ != Phase::kOpened) {
    SetLastError("SetCredentials: the request has not been opened");
    return;
  }
  if (flags != 0 && flags != 1) {
    SetLastError("SetCredentials: unknown flags");
    return;
  }
  user_name_ = std::string(user_name);
  password_ = std::string(password);
  credential_target_ = flags;
}

void HttpConnection::SetProxy(std::int32_t setting, std::string_view server, std::string_view bypass_list) {
  switch (setting) {
    case 0:
      proxy_mode_ = ProxyMode::kEnvironment;
      break;
    case 1:
      proxy_mode_ = ProxyMode::kDirect;
      break;
    case 2: {
      proxy_mode_ = ProxyMode::kNamed;
      proxy_server_ = std::string(server);
      // Bypass entries may be separated by ";", "," or blanks; libcurl wants
      // commas. "<local>" has no libcurl form and is dropped.
      proxy_bypass_.clear();
      std::string entry;
      const auto flush = [&] {
        if (!entry.empty() && entry != "<local>") {
          if (!proxy_bypass_.empty()) proxy_bypass_ += ',';
          proxy_bypass_ += entry;
        }
        entry.clear();
      };
      for (const char c : bypass_list) {
        if (c == ';' || c == ',' || c == ' ' || c == '\t') {
          flush();
        } else {
          entry += c;
        }
      }
      flush();
      break;
    }
    default:
      SetLastError("SetProxy: unknown setting " + std::to_string(setting));
      break;
  }
}

void HttpConnection::SetTimeouts(std::int32_t resolve_ms, std::int32_t connect_ms, std::int32_t send_ms,
                                 std::int32_t receive_ms) {
  const std::int64_t connect = (connect_ms > 0 ? connect_ms : kDefaultConnectMs) + std::int64_t{std::max(resolve_ms, 0)};
  connect_ms_ = static_cast<std::int32_t>(std::min<std::int64_t>(connect, INT32_MAX));
  transfer_ms_ = std::max(send_ms > 0 ? send_ms : kDefaultTransferMs, receive_ms > 0 ? receive_ms : kDefaultTransferMs);
}

void HttpConnection::Abort() {
  phase_ = Phase::kIdle;
  headers_.clear();
  ClearResponse();
}

std::size_t HttpConnection::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& connection = *static_cast<HttpConnection*>(self);
  connection.last_byte_at_ = Clock::now();
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A new status line starts the header of a new response.
  if (line.starts_with("HTTP/")) {
    connection.header_bytes_ = 0;
    connection.header_done_ = false;
  }
  if (length > kMaxResponseHeaderBytes - std::min(connection.header_bytes_, kMaxResponseHeaderBytes)) {
    connection.abort_reason_ = ResponseHeaderTooLargeText();
    return 0;  // ends the transfer with a write error
  }
  connection.header_bytes_ += length;
  if (line.empty()) connection.header_done_ = true;
  if (line.starts_with("HTTP/")) {
    // An interim (1xx) or redirect response came before, and only the final
    // response's headers and body count.
    connection.header_text_.clear();
    connection.body_.clear();
    connection.reason_.clear();
    const std::size_t code_start = line.find(' ');
    if (code_start != std::string_view::npos) {
      const std::size_t reason_start = line.find(' ', code_start + 1);
      if (reason_start != std::string_view::npos) connection.reason_ = std::string(line.substr(reason_start + 1));
    }
  } else if (!line.empty()) {
    connection.header_text_.append(line);
    connection.header_text_.append("\r\n");
  }
  return length;
}

std::size_t HttpConnection::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& connection = *static_cast<HttpConnection*>(self);
  const std::size_t length = size * count;
  connection.last_byte_at_ = Clock::now();
  const auto too_large = [&connection] {
    connection.abort_reason_ =
        "the response body is larger than " + std::to_string(connection.max_body_) + " bytes";
    return std::size_t{0};  // ends the transfer with a write error
  };
  try {
    if (connection.body_.empty()) {
      curl_off_t expected = -1;
      if (curl_easy_getinfo(connection.easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK &&
          expected > 0) {
        // A length beyond the limit is refused before anything is kept.
        if (static_cast<std::uint64_t>(expected) > connection.max_body_) return too_large();
        connection.body_.reserve(static_cast<std::size_t>(std::min(expected, kMaxBodyReserve)));
      } else {
        // No length (chunked): room for a body up to the limit, or up to
        // kUnknownBodyReserve, at once. Only the pages written are used, and
        // a body that grows to the limit is never copied into a buffer twice
        // its size, which with 24 such bodies at once would double the peak.
        connection.body_.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(connection.max_body_, kUnknownBodyReserve)));
      }
    }
    if (length > connection.max_body_ - std::min<std::uint64_t>(connection.body_.size(), connection.max_body_)) {
      return too_large();
    }
    connection.body_.append(data, length);
  } catch (const std::bad_alloc&) {
    connection.abort_reason_ = "out of memory for the response body";
    return 0;
  }
  return length;
}

int HttpConnection::OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto& connection = *static_cast<HttpConnection*>(self);
  if (connection.progress_ != nullptr) {
    (*connection.progress_)(static_cast<std::uint64_t>(std::max<curl_off_t>(dlnow, 0)),
                            static_cast<std::uint64_t>(std::max<curl_off_t>(dltotal, 0)));
  }
  const Clock::time_point now = Clock::now();
  // The "no byte" clock starts once connected (connecting has its own
  // limit); received bytes are noted as they arrive, sent ones here.
  curl_off_t pretransfer = 0;
  if (curl_easy_getinfo(connection.easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK || pretransfer == 0 ||
      ulnow != connection.last_uploaded_) {
    connection.last_byte_at_ = now;
    connection.last_uploaded_ = ulnow;
    return 0;
  }
  if (now - connection.last_byte_at_ >= std::chrono::milliseconds(connection.transfer_ms_)) {
    const std::int32_t ms = connection.transfer_ms_;
    connection.abort_reason_ = "no data sent or received for " +
                               (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    return 1;
  }
  return 0;
}

bool HttpConnection::ApplyCaBundle(const HttpSettings& settings) {
  if (settings.caFile.empty()) return true;
  if (!ca_bundle_ready_) {
    // Setting a CA file in libcurl replaces the system bundle; the extra
    // file must add to it, so both go in as one in-memory bundle. The
    // system's certificate folder, if libcurl uses one, stays in force.
    const std::optional<std::string> extra = ReadWholeFile(settings.caFile);
    if (!extra) {
      SetLastError("Send: cannot read the CA file \"" + settings.caFile.string() + "\"");
      return false;
    }
    std::string bundle;
#if LIBCURL_VERSION_NUM >= 0x075400  // CURLINFO_CAINFO: libcurl's built-in bundle path
    char* system_bundle = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle != nullptr) {
      if (std::optional<std::string> system = ReadWholeFile(system_bundle)) bundle = std::move(*system) + '\n';
    }
#endif
    bundle += *extra;
    ca_bundle_ = std::move(bundle);
    ca_bundle_ready_ = true;
  }
  curl_blob blob{};
  blob.data = ca_bundle_.data();
  blob.len = ca_bundle_.size();
  blob.flags = CURL_BLOB_NOCOPY;  // ca_bundle_ lives as long as the handle
  return curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
}

bool HttpConnection::Configure(const std::string* body, const HttpSettings& settings, curl_slist** header_list) {
  // Forget the options of the last exchange; live connections stay cached in
  // the handle, so the same server is reached over the same connection.
  curl_easy_reset(easy_);
  error_buffer_[0] = '\0';

  bool ok = true;
  const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK; };

  set(CURLOPT_ERRORBUFFER, error_buffer_.data());
  set(CURLOPT_NOSIGNAL, 1L);  // threads must not get SIGALRM from name lookups
  set(CURLOPT_URL, url_.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // No downgrade from https to plain http on a redirect.
  set(CURLOPT_REDIR_PROTOCOLS_STR, https_ ? "https" : "http,https");
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);

  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms_));
  // The whole exchange; libcurl reports it as a time-out.
  const std::int64_t deadline_ms = deadline_ms_ > 0 ? deadline_ms_ : settings.transferDeadline.count();
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::clamp<std::int64_t>(deadline_ms, 1, INT32_MAX)));
  // "No byte for so long" is checked by the progress callback: libcurl's own
  // low-speed check averages over its period, which a slow drip passes.
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &HttpConnection::OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  max_body_ = max_body_override_ > 0 ? max_body_override_ : settings.maxResponseBytes;
  last_byte_at_ = Clock::now();
  last_uploaded_ = 0;
  abort_reason_.clear();
  header_bytes_ = 0;
  header_done_ = false;

  switch (proxy_mode_) {
    case ProxyMode::kEnvironment:
      break;  // libcurl reads the proxy variables itself
    case ProxyMode::kDirect:
      set(CURLOPT_PROXY, "");
      break;
    case ProxyMode::kNamed:
      set(CURLOPT_PROXY, proxy_server_.c_str());
      set(CURLOPT_NOPROXY, proxy_bypass_.c_str());
      break;
  }
  if (credential_target_ == 0) {
    set(CURLOPT_USERNAME, user_name_.c_str());
    set(CURLOPT_PASSWORD, password_.c_str());
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  } else if (credential_target_ == 1) {
    set(CURLOPT_PROXYUSERNAME, user_name_.c_str());
    set(CURLOPT_PROXYPASSWORD, password_.c_str());
    set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  }

  // The method and the body.
  if (method_ == "GET" && body == nullptr) {
    set(CURLOPT_HTTPGET, 1L);
  } else if (method_ == "HEAD" && body == nullptr) {
    set(CURLOPT_NOBODY, 1L);
  } else {
    if (method_ != "POST") set(CURLOPT_CUSTOMREQUEST, method_.c_str());
    if (body != nullptr || method_ == "POST") {
      static const std::string kNoBody;
      const std::string& bytes = body != nullptr ? *body : kNoBody;
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      set(CURLOPT_POSTFIELDS, bytes.data());
    }
  }

  // The headers. A custom "Host" would be moved to the front by libcurl; an
  // empty "Host:" entry first switches libcurl's own Host off, so that the
  // caller's goes out in the caller's position. (On a redirect to another
  // host libcurl writes that host's own Host line and skips the caller's.)
  const auto has = [&](std::string_view name) {
    return std::any_of(headers_.begin(), headers_.end(), [&](const Header& h) { return EqualsIgnoringAsciiCase(h.name, name); });
  };
  std::vector<std::string> lines;
  if (has("Host")) lines.emplace_back("Host:");
  for (const Header& h : headers_) lines.push_back(h.name + ": " + h.value);
  // The one header every request carries, after the caller's own (libcurl
  // would put its own before them).
  if (!has("Accept")) lines.emplace_back("Accept: */*");
  // libcurl's own extras go out only when the caller sets them: an empty
  // entry removes them.
  if (!has("Expect")) lines.emplace_back("Expect:");
  if (!has("Content-Type")) lines.emplace_back("Content-Type:");
  for (const std::string& line : lines) {
    curl_slist* longer = curl_slist_append(*header_list, line.c_str());
    if (longer == nullptr) return false;
    *header_list = longer;
  }
  set(CURLOPT_HTTPHEADER, *header_list);

  set(CURLOPT_HEADERFUNCTION, &HttpConnection::OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &HttpConnection::OnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));

  if (!ok) {
    SetLastError("Send: the request could not be prepared");
    return false;
  }
  return !https_ || ApplyCaBundle(settings);
}

CURLcode HttpConnection::Run(const StopCondition& stop) {
  const auto stopped = [&](StopReason reason) {
    abort_reason_ = std::string(StopReasonText(reason));
    return reason == StopReason::Cancelled ? CURLE_ABORTED_BY_CALLBACK : CURLE_OPERATION_TIMEDOUT;
  };
  // Not even begun when the work has ended already.
  if (const StopReason reason = stop.Reason(); reason != StopReason::None) return stopped(reason);
  if (multi_ == nullptr) {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) return CURLE_OUT_OF_MEMORY;
  }
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return CURLE_FAILED_INIT;
  // A stop request from another thread wakes the poll below.
  std::optional<std::stop_callback<std::function<void()>>> wake;
  if (stop.token.stop_possible()) {
    wake.emplace(stop.token, std::function<void()>([multi = multi_] { curl_multi_wakeup(multi); }));
  }
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (running == 0) {  // ended without a result: cannot happen, but must not spin
      code = CURLE_RECV_ERROR;
      break;
    }
    if (const StopReason reason = stop.Reason(); reason != StopReason::None) {
      code = stopped(reason);
      break;
    }
    // libcurl's own time-outs and the progress callback run inside
    // curl_multi_perform; a second is the longest it needs to be called.
    auto wait = std::chrono::milliseconds(1000);
    if (stop.deadline != StopCondition::Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(stop.deadline - StopCondition::Clock::now());
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  // A transfer removed before its end closes its connection; a finished one
  // leaves it in the multi handle's cache for the next exchange.
  curl_multi_remove_handle(multi_, easy_);
  return code;
}

void HttpConnection::Perform(const std::string* body, const HttpSettings& settings) {
  if (phase_ != Phase::kOpened) {
    SetLastError(phase_ == Phase::kSent ? "Send: the request has already been sent; open it again"
                                        : "Send: the request has not been opened");
    return;
  }
  phase_ = Phase::kSent;
  ClearResponse();
  curl_slist* header_list = nullptr;
  if (!Configure(body, settings, &header_list)) {
    curl_slist_free_all(header_list);
    if (settings.failureLog) {
      std::string_view reason = HttpLastError();
      if (reason.starts_with("Send: ")) reason.remove_prefix(6);
      settings.failureLog(method_ + " " + url_ + ": " + std::string(reason));
    }
    return;
  }
  progress_ = settings.progress ? &settings.progress : nullptr;
  const CURLcode code = Run(settings.stop);
  progress_ = nullptr;
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // The handle must not keep pointers into this call's data.
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(header_list);

  if (code != CURLE_OK) {
    // A transfer cut short is no response at all: a partial body with
    // status 200 would pass for a whole one.
    // A callback's own reason says more than libcurl's "callback aborted".
    // libcurl refuses a header line beyond its limit as "out of memory" (or,
    // from 8.6, as too large): with the header still unfinished, that limit
    // is why.
#if LIBCURL_VERSION_NUM >= 0x080600
    const bool refusedAsLarge = code == CURLE_OUT_OF_MEMORY || code == CURLE_TOO_LARGE;
#else
    const bool refusedAsLarge = code == CURLE_OUT_OF_MEMORY;
#endif
    long sent = 0;  // 0: the request never went out, so no header came
    const bool headerTooLarge = refusedAsLarge && !header_done_ &&
                                curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0;
    const std::string detail = !abort_reason_.empty()     ? abort_reason_
                               : headerTooLarge           ? ResponseHeaderTooLargeText()
                               : error_buffer_[0] != '\0' ? std::string(error_buffer_.data())
                                                          : curl_easy_strerror(code);
    SetLastError("Send: " + detail);
    ClearResponse();
    if (settings.failureLog) settings.failureLog(method_ + " " + url_ + ": " + detail);
    return;
  }
  status_ = status;
  has_response_ = true;
}

}  // namespace qlm
