#include "support/http_request.h"

#include <curl/curl.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "support/cookie_jar.h"
#include "support/regex_matcher.h"

namespace qlm {
namespace {

// Defaults of the platform's request object: 60 s to connect, 30 s without
// progress while sending or receiving. Name lookup has no limit of its own
// there; here it is part of connecting.
constexpr std::int32_t kDefaultConnectMs = 60000;
constexpr std::int32_t kDefaultTransferMs = 30000;

// The platform object follows at most this many redirects in a row.
constexpr long kMaxRedirects = 10;

// The body is reserved up to this size from Content-Length; beyond it, the
// buffer grows as data arrives (a forged length cannot reserve gigabytes).
constexpr curl_off_t kMaxBodyReserve = curl_off_t{256} << 20;

thread_local std::string t_last_error;

void SetLastError(std::string text) { t_last_error = std::move(text); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasNonSpace(std::string_view text) { return text.find_first_not_of(' ') != std::string_view::npos; }

// An HTTP token (RFC 9110 "tchar"): what a method or header name may hold.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

void EnsureCurlReady() {
  // libcurl's global set-up must run once per process before any handle
  // exists, and not concurrently with itself.
  static const CURLcode init_result = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init_result;
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  bytes = std::move(buffer).str();
  return true;
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    std::uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

// Converts `bytes` from the ICU converter `from_name` into UTF-8, malformed
// input becoming the converter's substitute (U+FFFD for the multi-byte
// sets). False when ICU does not know the name.
bool ConvertToUtf8(std::string_view bytes, const char* from_name, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* from = ucnv_open(from_name, &status);
  if (U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  UConverter* to = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) {
    ucnv_close(from);
    return false;
  }
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 2);
  std::array<char, 64 * 1024> buffer;
  std::array<UChar, 1024> pivot;
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  const char* source = bytes.data();
  const char* const source_limit = bytes.data() + bytes.size();
  bool first = true;
  bool ok = true;
  for (;;) {
    char* target = buffer.data();
    status = U_ZERO_ERROR;
    ucnv_convertEx(to, from, &target, buffer.data() + buffer.size(), &source, source_limit, pivot.data(),
                   &pivot_source, &pivot_target, pivot.data() + pivot.size(), first, true, &status);
    first = false;
    out.append(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    ok = U_SUCCESS(status);
    break;
  }
  ucnv_close(to);
  ucnv_close(from);
  return ok;
}

// The charset parameter of a Content-Type value, lower case, unquoted.
std::string CharsetOf(std::string_view content_type) {
  while (!content_type.empty()) {
    const std::size_t semicolon = content_type.find(';');
    std::string_view part = TrimBlanks(content_type.substr(0, semicolon));
    content_type = semicolon == std::string_view::npos ? std::string_view{} : content_type.substr(semicolon + 1);
    if (!StartsWithIgnoreCase(part, "charset")) continue;
    part = TrimBlanks(part.substr(7));
    if (part.empty() || part.front() != '=') continue;
    part = TrimBlanks(part.substr(1));
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
    return LowerAscii(TrimBlanks(part));
  }
  return {};
}

// ICU's name for a charset label. The GB2312 family is read as code page
// 936 (GBK), a superset, because pages labelled gb2312 routinely use GBK
// characters and the platform decoded them that way.
std::string IcuCharsetName(const std::string& charset) {
  static constexpr std::array<std::string_view, 10> kGbk = {
      "gbk", "gb2312", "x-gbk", "cp936", "ms936", "windows-936", "euc-cn", "csgb2312", "gb_2312-80", "chinese"};
  if (std::find(kGbk.begin(), kGbk.end(), charset) != kGbk.end()) return "windows-936-2000";
  if (charset == "gb18030") return "gb18030";
  return charset;
}

std::string CutAtNul(std::string text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The transfer object.

class HttpConnection {
 public:
  enum class Phase { kIdle, kOpened, kSent };

  explicit HttpConnection(CURL* easy) : easy_(easy) {}
  ~HttpConnection() { curl_easy_cleanup(easy_); }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void Open(std::string_view method, std::string_view url);
  void SetHeader(std::string_view name, std::string_view value);
  void SetCredentials(std::string_view user_name, std::string_view password, std::int32_t flags);
  void SetProxy(std::int32_t setting, std::string_view server, std::string_view bypass_list);
  void SetTimeouts(std::int32_t resolve_ms, std::int32_t connect_ms, std::int32_t send_ms, std::int32_t receive_ms);
  void Perform(const std::string* body, const HttpSettings& settings);
  void Abort();

  Phase phase() const { return phase_; }
  bool has_response() const { return has_response_; }
  long status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::string& header_text() const { return header_text_; }
  const std::string& body() const { return body_; }

 private:
  struct Header {
    std::string name;
    std::string value;
  };
  enum class ProxyMode { kEnvironment, kDirect, kNamed };

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);

  void ClearResponse();
  bool Configure(const std::string* body, const HttpSettings& settings, curl_slist** header_list);
  bool ApplyCaBundle(const HttpSettings& settings);

  CURL* easy_;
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

  // The last response.
  bool has_response_ = false;
  long status_ = 0;
  std::string reason_;
  std::string header_text_;
  std::string body_;
};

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
  // Parse the URL now, as the platform object did, so that a bad address is
  // refused here and not at Send. A URL without a scheme is not guessed at.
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
                                 [&](const Header& h) { return EqualsIgnoreCase(h.name, name); });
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
      // The platform separates bypass entries with ";" or spaces; libcurl
      // wants commas. "<local>" has no libcurl form and is dropped.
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
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) or redirect response came before,
    // and only the final response's headers and body count.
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
  try {
    if (connection.body_.empty()) {
      curl_off_t expected = -1;
      if (curl_easy_getinfo(connection.easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK &&
          expected > 0) {
        connection.body_.reserve(static_cast<std::size_t>(std::min(expected, kMaxBodyReserve)));
      }
    }
    connection.body_.append(data, length);
  } catch (const std::bad_alloc&) {
    return 0;  // ends the transfer with a write error
  }
  return length;
}

bool HttpConnection::ApplyCaBundle(const HttpSettings& settings) {
  if (settings.caFile.empty()) return true;
  if (!ca_bundle_ready_) {
    // Setting a CA file in libcurl replaces the system bundle; the extra
    // file must add to it, so both go in as one in-memory bundle. The
    // system's certificate folder, if libcurl uses one, stays in force.
    std::string extra;
    if (!ReadWholeFile(settings.caFile, extra)) {
      SetLastError("Send: cannot read the CA file \"" + settings.caFile.string() + "\"");
      return false;
    }
    std::string bundle;
#if LIBCURL_VERSION_NUM >= 0x075400  // CURLINFO_CAINFO: libcurl's built-in bundle path
    char* system_bundle = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle != nullptr) {
      if (ReadWholeFile(system_bundle, bundle)) bundle += '\n';
    }
#endif
    bundle += extra;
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
  // "No progress": fewer than 1 byte per second over the whole period.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>((transfer_ms_ + 999) / 1000));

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
    return std::any_of(headers_.begin(), headers_.end(), [&](const Header& h) { return EqualsIgnoreCase(h.name, name); });
  };
  std::vector<std::string> lines;
  if (has("Host")) lines.emplace_back("Host:");
  for (const Header& h : headers_) lines.push_back(h.name + ": " + h.value);
  // The one header every request carries, after the caller's own (libcurl
  // would put its own before them).
  if (!has("Accept")) lines.emplace_back("Accept: */*");
  // libcurl's extras that the platform object never sent: an empty entry
  // removes them.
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
    return;
  }
  const CURLcode code = curl_easy_perform(easy_);
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // The handle must not keep pointers into this call's data.
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(header_list);

  if (code != CURLE_OK) {
    // A transfer cut short is no response at all: a partial body with
    // status 200 would pass for a whole one.
    const std::string detail = error_buffer_[0] != '\0' ? std::string(error_buffer_.data()) : curl_easy_strerror(code);
    SetLastError("Send: " + detail);
    ClearResponse();
    return;
  }
  status_ = status;
  has_response_ = true;
}

// ---------------------------------------------------------------------------
// HttpRequest.

HttpRequest::HttpRequest() = default;
HttpRequest::HttpRequest(HttpSettings settings, CookieJar* cookie_jar)
    : settings_(std::move(settings)), cookie_jar_(cookie_jar) {}
HttpRequest::~HttpRequest() = default;
HttpRequest::HttpRequest(const HttpRequest& other) = default;
HttpRequest& HttpRequest::operator=(const HttpRequest& other) = default;

void CreateHttpRequest(HttpRequest& request) {
  EnsureCurlReady();
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    request.connection_.reset();
    SetLastError("CreateHttpRequest: libcurl could not create a transfer handle");
    return;
  }
  try {
    request.connection_ = std::make_shared<HttpConnection>(easy);
  } catch (const std::bad_alloc&) {
    curl_easy_cleanup(easy);
    request.connection_.reset();
    SetLastError("CreateHttpRequest: out of memory");
  }
}

namespace {

// Every operation on a request without a transfer object fails like this.
bool Missing(const std::shared_ptr<HttpConnection>& connection, const char* operation) {
  if (connection) return false;
  SetLastError(std::string(operation) + ": the request object has not been created");
  return true;
}

// Response readers: the connection when it holds a response, else nullptr
// and the failure recorded.
const HttpConnection* WithResponse(const std::shared_ptr<HttpConnection>& connection, const char* operation) {
  if (Missing(connection, operation)) return nullptr;
  if (!connection->has_response()) {
    SetLastError(std::string(operation) + ": there is no response");
    return nullptr;
  }
  return connection.get();
}

// The trimmed value of the first header line named `name` (ASCII case
// ignored) in CR LF separated header text.
std::optional<std::string> FindHeader(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoreCase(TrimBlanks(line.substr(0, colon)), name)) {
      return std::string(TrimBlanks(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

}  // namespace

void HttpRequest::SetAutoCookies(std::int32_t on) { auto_cookies_ = on; }

std::string HttpRequest::LastError() { return t_last_error; }

bool HttpRequest::IsCreated() const { return connection_ != nullptr; }

bool HttpRequest::IsEmpty() const { return connection_ == nullptr; }

std::shared_ptr<HttpConnection> HttpRequest::AutomationObject() const { return connection_; }

std::int32_t HttpRequest::Status() const {
  const HttpConnection* c = WithResponse(connection_, "Status");
  return c != nullptr ? static_cast<std::int32_t>(c->status()) : 0;
}

std::string HttpRequest::StatusText() const {
  const HttpConnection* c = WithResponse(connection_, "StatusText");
  return c != nullptr ? c->reason() : std::string();
}

std::string HttpRequest::ResponseText() const {
  const HttpConnection* c = WithResponse(connection_, "ResponseText");
  if (c == nullptr) return {};
  return DecodeBodyText(c->body(), FindHeader(c->header_text(), "Content-Type").value_or(std::string()));
}

std::string HttpRequest::ResponseBody() const {
  const HttpConnection* c = WithResponse(connection_, "ResponseBody");
  return c != nullptr ? c->body() : std::string();
}

std::string HttpRequest::ResponseStream() const {
  if (!Missing(connection_, "ResponseStream")) SetLastError("ResponseStream: not available; use ResponseBody");
  return {};
}

HttpOptionValue HttpRequest::Option(std::int32_t index, std::optional<std::int32_t> integer_value,
                                    std::optional<std::string> text_value, std::optional<std::string> bytes_value) {
  (void)integer_value;
  (void)text_value;
  (void)bytes_value;
  if (!Missing(connection_, "Option")) SetLastError("Option: option " + std::to_string(index) + " is not supported");
  return {};
}

void HttpRequest::SetProxy(std::int32_t setting, std::string_view server, std::string_view bypass_list) {
  if (!Missing(connection_, "SetProxy")) connection_->SetProxy(setting, server, bypass_list);
}

void HttpRequest::SetCredentials(std::string_view user_name, std::string_view password, std::int32_t flags) {
  if (!Missing(connection_, "SetCredentials")) connection_->SetCredentials(user_name, password, flags);
}

void HttpRequest::Open(std::string_view method, std::string_view url, bool asynchronous) {
  (void)asynchronous;  // Send always completes before it returns
  const std::string full_url = UrlWithDefaultScheme(url);
  if (!Missing(connection_, "Open")) connection_->Open(method, full_url);
  host_ = HostOf(full_url);
}

void HttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (!Missing(connection_, "SetRequestHeader")) connection_->SetHeader(name, value);
}

std::string HttpRequest::GetResponseHeader(std::string_view name) const {
  const HttpConnection* c = WithResponse(connection_, "GetResponseHeader");
  if (c == nullptr) return {};
  std::optional<std::string> value = FindHeader(c->header_text(), name);
  if (!value) SetLastError("GetResponseHeader: the response has no header \"" + std::string(name) + "\"");
  return value.value_or(std::string());
}

std::string HttpRequest::GetAllResponseHeaders() const {
  const HttpConnection* c = WithResponse(connection_, "GetAllResponseHeaders");
  return c != nullptr ? c->header_text() : std::string();
}

void HttpRequest::SendWithBody(const std::string* body) {
  if (auto_cookies_ != 0) ApplyCookies();
  if (!Missing(connection_, "Send")) connection_->Perform(body, settings_);
  if (auto_cookies_ != 0) StoreCookies();
}

void HttpRequest::Send() { SendWithBody(nullptr); }

void HttpRequest::Send(std::string_view body) {
  const std::string bytes(body);
  SendWithBody(&bytes);
}

void HttpRequest::SendBytes(std::string_view body) {
  const std::string bytes(body);
  SendWithBody(&bytes);
}

bool HttpRequest::WaitForResponse(std::int32_t timeout_seconds) {
  (void)timeout_seconds;
  return WithResponse(connection_, "WaitForResponse") != nullptr;
}

void HttpRequest::Abort() {
  if (!Missing(connection_, "Abort")) connection_->Abort();
}

void HttpRequest::SetTimeouts(std::int32_t resolve_ms, std::int32_t connect_ms, std::int32_t send_ms,
                              std::int32_t receive_ms) {
  if (!Missing(connection_, "SetTimeouts")) connection_->SetTimeouts(resolve_ms, connect_ms, send_ms, receive_ms);
}

void HttpRequest::SetClientCertificate(std::string_view selector) { (void)selector; }

void HttpRequest::SetAutoLogonPolicy(std::int32_t policy) { (void)policy; }

std::string HttpRequest::ResponseCookie(std::string_view name) const {
  const std::string headers = GetAllResponseHeaders();
  std::string value = TextBetween(headers, "Set-Cookie: " + std::string(name) + "=", ";");
  if (value.empty()) value = TextBetween(headers, "Set-Cookie:" + std::string(name) + "=", ";");
  return value;
}

std::string HttpRequest::SetCookieHeaders() const {
  const std::string headers = GetAllResponseHeaders();
  std::string_view text = headers;
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    if (line.starts_with("Set-Cookie:")) {
      out.append(line);
      out.append("\r\n");
    }
  }
  return out;
}

bool HttpRequest::ApplyCookies() {
  if (!connection_ || cookie_jar_ == nullptr) return false;
  std::vector<std::string> names;
  cookie_jar_->CookieNames(host_, names);
  std::string header;
  for (const std::string& name : names) {
    const std::string value = cookie_jar_->CookieValue(host_, name);
    if (HasNonSpace(value)) header += name + "=" + value + "; ";
  }
  if (!HasNonSpace(header)) return false;
  SetRequestHeader("Cookie", header);
  return true;
}

bool HttpRequest::StoreCookies() {
  if (!connection_ || cookie_jar_ == nullptr) return false;
  RegexMatcher matcher;
  if (!matcher.Compile("Set-Cookie: ?(.*?)=(.*?);")) return false;
  const int count = matcher.Search(GetAllResponseHeaders());
  for (int i = 1; i <= count; ++i) {
    cookie_jar_->PutCookie(host_, matcher.SubMatchText(i, 1), matcher.SubMatchText(i, 2));
  }
  return count > 0;
}

// ---------------------------------------------------------------------------
// Free helpers.

std::string UrlWithDefaultScheme(std::string_view url) {
  if (StartsWithIgnoreCase(url, "http")) return std::string(url);
  return "http://" + std::string(url);
}

std::string HostOf(std::string_view url) {
  std::string_view host;
  const auto after_scheme = [&](std::size_t start) {
    if (url.size() <= start) return std::string_view{};
    const std::size_t slash = url.find('/', start);
    return slash == std::string_view::npos ? url.substr(start) : url.substr(start, slash - start);
  };
  if (url.starts_with("https")) {
    host = after_scheme(8);  // "https://" is 8 characters
  } else if (url.starts_with("http")) {
    host = after_scheme(7);  // "http://"
  } else {
    host = url.substr(0, url.find('/'));
  }
  host = host.substr(0, host.find(':'));
  return LowerAscii(host);
}

std::string TextBetween(std::string_view text, std::string_view start, std::string_view end) {
  const std::size_t start_at = text.find(start);
  if (start_at == std::string_view::npos) return {};
  const std::size_t from = start_at + start.size();
  const std::size_t end_at = text.find(end, from);
  if (end_at == std::string_view::npos) return {};
  return std::string(text.substr(from, end_at - from));
}

std::string DecodeBodyText(std::string_view body, std::string_view content_type) {
  const std::string charset = CharsetOf(content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") {
    if (IsValidUtf8(body)) return CutAtNul(std::string(body));
    std::string text;
    if (ConvertToUtf8(body, "UTF-8", text)) return CutAtNul(std::move(text));
    return {};
  }
  std::string text;
  if (ConvertToUtf8(body, IcuCharsetName(charset).c_str(), text)) return CutAtNul(std::move(text));
  // A charset that ICU does not know: read the body as UTF-8.
  return DecodeBodyText(body, {});
}

}  // namespace qlm
