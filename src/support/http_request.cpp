/*
 * Implements HttpRequest as a thin front over a shared HttpConnection. Each public call first
 * checks, through Missing or WithResponse, that the transfer object exists and, for readers, holds
 * a response. If not, it stores a per-thread error text and returns an empty value; otherwise it
 * forwards to the connection. Sending wraps Perform with an optional cookie exchange: ApplyCookies
 * sets a Cookie header from the jar for host_ before the transfer, and StoreCookies saves the
 * response's Set-Cookie pairs afterwards. URL, header and cookie text is parsed by plain string
 * scanning.
 */
#include "support/http_request.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "support/ascii_text.h"
#include "support/cookie_jar.h"
#include "support/http_connection.h"
#include "support/regex_matcher.h"

namespace qlm {
namespace {

void SetLastError(std::string text) { SetHttpLastError(std::move(text)); }

// False for "" and for text made only of ' '; tabs and other whitespace count as content.
bool HasNonSpace(std::string_view text) { return text.find_first_not_of(' ') != std::string_view::npos; }

}  // namespace

HttpRequest::HttpRequest() = default;
HttpRequest::HttpRequest(HttpSettings settings, CookieJar* cookie_jar)
    : settings_(std::move(settings)), cookie_jar_(cookie_jar) {}
HttpRequest::~HttpRequest() = default;
HttpRequest::HttpRequest(const HttpRequest& other) = default;
HttpRequest& HttpRequest::operator=(const HttpRequest& other) = default;

// A request that already had a transfer object is given a fresh one. On failure its connection_ is
// reset, so it reads as not created, while copies still sharing the old object keep it.
void CreateHttpRequest(HttpRequest& request) {
  EnsureCurlReady();
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    request.connection_.reset();
    SetLastError("CreateHttpRequest: libcurl could not create a transfer handle");
    return;
  }
  // When make_shared throws, no HttpConnection was built, so its destructor never runs; the easy
  // handle must be cleaned up here.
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
  // Returns true, with the error recorded, when there is no object, so callers can write "if
  // (!Missing(...)) forward".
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
    // Once no CR LF is left, the rest was the last line, so text is emptied to end the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringAsciiCase(TrimAscii(line.substr(0, colon)), name)) {
      return std::string(TrimAscii(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

}  // namespace

void HttpRequest::SetAutoCookies(std::int32_t on) { auto_cookies_ = on; }

std::string HttpRequest::LastError() { return HttpLastError(); }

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
  // Without a Content-Type header, DecodeBodyText gets an empty type string.
  return DecodeBodyText(c->body(), FindHeader(c->header_text(), "Content-Type").value_or(std::string()));
}

std::string HttpRequest::ResponseBody() const {
  const HttpConnection* c = WithResponse(connection_, "ResponseBody");
  return c != nullptr ? c->body() : std::string();
}

std::string HttpRequest::TakeResponseBody() {
  // After the move, has_response stays true, so ResponseBody succeeds but yields "".
  return WithResponse(connection_, "TakeResponseBody") != nullptr ? connection_->TakeBody() : std::string();
}

void HttpRequest::SetProxy(std::int32_t setting, std::string_view server, std::string_view bypass_list) {
  if (!Missing(connection_, "SetProxy")) connection_->SetProxy(setting, server, bypass_list);
}

void HttpRequest::SetCredentials(std::string_view user_name, std::string_view password, std::int32_t flags) {
  if (!Missing(connection_, "SetCredentials")) connection_->SetCredentials(user_name, password, flags);
}

void HttpRequest::Open(std::string_view method, std::string_view url) {
  const std::string full_url = UrlWithDefaultScheme(url);
  // The URL is completed before the check, and host_ is set even when there is no connection;
  // cookies then use this host.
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
  // An absent header records an error, but a header present with an empty value returns "" without
  // one.
  if (!value) SetLastError("GetResponseHeader: the response has no header \"" + std::string(name) + "\"");
  return value.value_or(std::string());
}

std::string HttpRequest::GetAllResponseHeaders() const {
  const HttpConnection* c = WithResponse(connection_, "GetAllResponseHeaders");
  return c != nullptr ? c->header_text() : std::string();
}

void HttpRequest::SendWithBody(const std::string* body) {
  // The cookie header must be set before Perform to go out with this request; storing comes after
  // so it reads the new response's headers.
  if (auto_cookies_ != 0) ApplyCookies();
  if (!Missing(connection_, "Send")) connection_->Perform(body, settings_);
  if (auto_cookies_ != 0) StoreCookies();
}

void HttpRequest::Send() { SendWithBody(nullptr); }

void HttpRequest::Send(std::string_view body) {
  // The text is copied because Perform takes a string pointer. An empty text still passes a
  // non-null pointer, so an empty body is sent rather than none.
  const std::string bytes(body);
  SendWithBody(&bytes);
}

void HttpRequest::SendBytes(std::string_view body) {
  const std::string bytes(body);
  SendWithBody(&bytes);
}

void HttpRequest::Abort() {
  if (!Missing(connection_, "Abort")) connection_->Abort();
}

void HttpRequest::SetTimeouts(std::int32_t resolve_ms, std::int32_t connect_ms, std::int32_t send_ms,
                              std::int32_t receive_ms) {
  if (!Missing(connection_, "SetTimeouts")) connection_->SetTimeouts(resolve_ms, connect_ms, send_ms, receive_ms);
}

void HttpRequest::SetTransferDeadline(std::int32_t deadline_ms) {
  if (!Missing(connection_, "SetTransferDeadline")) connection_->SetTransferDeadline(deadline_ms);
}

void HttpRequest::SetMaxResponseBytes(std::uint64_t bytes) {
  if (!Missing(connection_, "SetMaxResponseBytes")) connection_->SetMaxResponseBytes(bytes);
}

std::string HttpRequest::ResponseCookie(std::string_view name) const {
  const std::string headers = GetAllResponseHeaders();
  // The "name=" form with a space after the colon is tried first. Example: "Set-Cookie: sid=abc;
  // Path=/" with "sid" gives "abc". Matching is case-exact.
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
    // The prefix test is case-exact, so "set-cookie:" lines are not copied.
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
    // Cookies with blank values are skipped, and every pair keeps a trailing "; ". Example: a=1
    // and b=2 give "a=1; b=2; ".
    if (HasNonSpace(value)) header += name + "=" + value + "; ";
  }
  // A header that stayed empty (no names, or all values blank) is not sent.
  if (!HasNonSpace(header)) return false;
  SetRequestHeader("Cookie", header);
  return true;
}

bool HttpRequest::StoreCookies() {
  if (!connection_ || cookie_jar_ == nullptr) return false;
  RegexMatcher matcher;
  // The space after the colon is optional. The lazy groups take the name up to the first '=' and
  // the value up to the next ';', so a cookie whose value has no ';' after it is not matched as
  // such.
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
  if (StartsWithIgnoringAsciiCase(url, "http")) return std::string(url);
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
    // substr with npos keeps the whole URL when it has no '/'.
    host = url.substr(0, url.find('/'));
  }
  // Everything from the first ':' is dropped as the port; with no ':', host stays whole.
  host = host.substr(0, host.find(':'));
  return LowerAscii(host);
}

// Example: TextBetween("a=1;b", "a=", ";") finds "a=" at 0, sets from to 2, finds ";" at 3, and
// returns "1".
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end) {
  const std::size_t start_at = text.find(start);
  if (start_at == std::string_view::npos) return {};
  const std::size_t from = start_at + start.size();
  const std::size_t end_at = text.find(end, from);
  if (end_at == std::string_view::npos) return {};
  return std::string(text.substr(from, end_at - from));
}

}  // namespace qlm
