#pragma once
// HttpRequest: one HTTP conversation at a time, over libcurl.
//
// Shape of use: CreateHttpRequest(request), then per exchange Open, any
// SetRequestHeader calls, Send (blocks until the whole response has arrived
// or the request failed), then Status / ResponseText / ResponseBody. Each
// Open starts a fresh request on the same transfer object; one libcurl easy
// handle lives as long as the object, so connections to the same server are
// kept alive between exchanges.
//
// Nothing throws. A refused or failed call yields the empty value of its
// result (0, "", no bytes, false) and stores a description that LastError
// gives back on the same thread. Refused are: any call on a request that was
// never created; SetRequestHeader and Send before Open or after Send (each
// exchange needs its own Open); a URL that is not http(s) or does not parse;
// a method or header name that is not an HTTP token; a header value holding
// CR, LF or NUL (it would forge further headers).
//
// What goes on the wire:
//   - HTTP/1.1 only. The caller's headers go out exactly as set, in the
//     order set, "Host" included. Setting a header again replaces its value
//     in place; setting it to "" removes it.
//   - libcurl adds only what a plain HTTP client must: "Host" and
//     "Accept: */*" when the caller set none, "Content-Length" for a body.
//     It adds no User-Agent, no "Expect: 100-continue", no Content-Type and
//     no Accept-Encoding, and it keeps no cookies of its own.
//   - No automatic decompression: ResponseBody is the body as received
//     (chunked framing removed, content encoding kept).
//   - Redirects are followed (at most 10), but never from https to http.
//   - Certificates are always verified. HttpSettings::caFile adds a CA
//     bundle to the system's trusted roots.
//   - Time-outs: connecting (name lookup and TLS handshake included) may take
//     60 s; once connected, 30 s may pass without a byte sent or received
//     (counted from the last byte, not as an average, so a burst followed
//     by silence does not buy more time); and the whole exchange, redirects
//     included, ends after HttpSettings::transferDeadline (300 s), so a
//     server dripping a byte now and then cannot hold a request for ever.
//     SetTimeouts and SetTransferDeadline change them; no phase can be made
//     to wait forever. Each ends the request as a failed Send.
//   - Stopping: HttpSettings::stop ends an exchange at once (not at the
//     next time-out) when its token is stopped or its deadline passes.
//   - Size: a response body larger than HttpSettings::maxResponseBytes
//     (256 MiB; SetMaxResponseBytes) ends the transfer as a failed Send, so
//     a hostile or broken server cannot make the program hold gigabytes.
//     A response header (all its lines, or one line) beyond 100 KiB fails
//     the same way, with LastError "the response header is larger than
//     100 KiB".
//   - Proxies: none unless SetProxy names one (environment variables are
//     read only with SetProxy setting 0).
//
// Copying shares the transfer object: both copies drive the same request.
// An object (and its
// copies) is used by one thread at a time; distinct objects may be used on
// distinct threads at once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_body_text.h"
#include "support/stop_condition.h"

namespace qlm {

class CookieJar;

// Process-wide HTTP settings, read once at start-up and handed to each
// request.
struct HttpSettings {
  // An extra CA bundle (PEM) trusted for HTTPS besides the system's roots;
  // empty for none. When set but unreadable, every HTTPS request fails with
  // a LastError that names the file.
  std::filesystem::path caFile;

  // A response body beyond this many bytes is a failed transfer.
  static constexpr std::uint64_t kDefaultMaxResponseBytes = std::uint64_t{256} << 20;
  std::uint64_t maxResponseBytes = kDefaultMaxResponseBytes;

  // The longest one exchange may take from start to end, whatever arrives.
  static constexpr std::chrono::milliseconds kDefaultTransferDeadline{300'000};
  std::chrono::milliseconds transferDeadline = kDefaultTransferDeadline;

  // The work the request is part of (a whole price query or rate fetch): a
  // stop request or its deadline ends an exchange under way at once, as a
  // failed Send whose reason is StopReasonText, and a Send after it fails
  // without a request. None by default.
  StopCondition stop;

  // When set, told of every Send that gets no response, with the method, the
  // address and the reason (libcurl's text: a refused certificate, an
  // unreadable CA file, a time-out, ...). Called on the sending thread, by
  // any number of threads at once.
  std::function<void(const std::string& line)> failureLog;

  // When set, told during each exchange of the response bytes received so
  // far and of those expected (0 when the server did not say), often and on
  // the sending thread: for a progress display.
  std::function<void(std::uint64_t received, std::uint64_t expected)> progress;
};

// The transfer object behind a request (libcurl handle, the request being
// prepared and the last response). Opaque to users.
class HttpConnection;

class HttpRequest {
 public:
  // A request without a transfer object; CreateHttpRequest gives it one.
  // `cookie_jar` is the process-wide jar used when autoCookies is on
  // (nullptr: no exchange possible); it must outlive the request.
  HttpRequest();
  explicit HttpRequest(HttpSettings settings, CookieJar* cookie_jar = nullptr);
  ~HttpRequest();
  HttpRequest(const HttpRequest& other);
  HttpRequest& operator=(const HttpRequest& other);

  // Not 0: Send and SendBytes exchange cookies with the jar for Host().
  void SetAutoCookies(std::int32_t on);

  // The description of the last failed call on the calling thread; "" when
  // nothing has failed on it yet. Successful calls leave it as it is.
  static std::string LastError();

  bool IsCreated() const;
  bool IsEmpty() const;
  // A further reference to the transfer object (nullptr when none).
  std::shared_ptr<HttpConnection> AutomationObject() const;

  // The final response's status code; 0 before a response or after a
  // failed Send.
  std::int32_t Status() const;
  // Whether `status` is a success (2xx): only such an answer's body is the
  // thing asked for; an error page may look like an answer all the same.
  static bool IsSuccess(std::int32_t status) { return status >= 200 && status <= 299; }
  // The reason phrase of the final response's status line ("OK").
  std::string StatusText() const;
  // The body decoded as text into UTF-8 by the charset of the response's
  // Content-Type (see DecodeBodyText).
  std::string ResponseText() const;
  // The body bytes exactly as received.
  std::string ResponseBody() const;
  // The same, moved out of the request, which then holds an empty body: an
  // answer kept after its request goes back to a pool is not held twice.
  std::string TakeResponseBody();
  // setting 0: proxies from the environment (http_proxy, https_proxy,
  // no_proxy); 1: direct; 2: `server` ("host:port"), bypassed for the hosts
  // of `bypass_list` (separated by ";", "," or spaces). Kept across Opens.
  void SetProxy(std::int32_t setting, std::string_view server, std::string_view bypass_list);
  void SetProxy(std::string_view server, std::string_view bypass_list) { SetProxy(2, server, bypass_list); }

  // Credentials for the opened request, answered to an authentication
  // challenge: flags 0 for the server, 1 for the proxy. Refused before Open.
  void SetCredentials(std::string_view user_name, std::string_view password, std::int32_t flags = 0);

  // Prepares a request; discards any earlier request and response on this
  // object. A URL that does not begin with "http" (ignoring case) gets
  // "http://" in front. Host() becomes HostOf that URL, even when the URL
  // is refused.
  void Open(std::string_view method, std::string_view url);
  void Open(std::string_view url) { Open("GET", url); }

  // Adds a header to the opened request (see the top for the rules).
  void SetRequestHeader(std::string_view name, std::string_view value);

  // The value of the final response's first header of that name (compared
  // ignoring ASCII case), trimmed; "" when there is none.
  std::string GetResponseHeader(std::string_view name) const;
  // The final response's headers, each line followed by "\r\n", without
  // the status line.
  std::string GetAllResponseHeaders() const;

  // Performs the opened request without a body, or with `body` (text, sent
  // as its UTF-8 bytes; an empty text sends an empty body). Blocks until the
  // response is complete or the request has failed.
  void Send();
  void Send(std::string_view body);
  // The same with a body of bytes.
  void SendBytes(std::string_view body);

  // Discards the opened request and its response; Open is needed again.
  void Abort();

  // Milliseconds. Name lookup is part of connecting here, so a positive
  // `resolve_ms` is added to the connect time-out. Sending and receiving
  // share one "no byte" limit, the larger of the two. A value of 0 or below
  // keeps the default of that phase (60 s to connect, 30 s without a byte)
  // instead of waiting forever. Kept across Opens.
  void SetTimeouts(std::int32_t resolve_ms, std::int32_t connect_ms, std::int32_t send_ms, std::int32_t receive_ms);

  // Milliseconds the whole of one exchange may take; 0 or below: the
  // settings' transferDeadline. Kept across Opens.
  void SetTransferDeadline(std::int32_t deadline_ms);
  // The largest response body taken; 0: the settings' maxResponseBytes.
  // Kept across Opens.
  void SetMaxResponseBytes(std::uint64_t bytes);

  // The value of cookie `name` in the response's Set-Cookie headers (with or
  // without a space after the colon), up to the first ";"; "" when absent or
  // not followed by ";".
  std::string ResponseCookie(std::string_view name) const;
  // Every response header line that begins with "Set-Cookie:" (exact case),
  // each followed by "\r\n"; "" when there is none.
  std::string SetCookieHeaders() const;

  // The host of the last Open (lower case, no port), see HostOf.
  const std::string& Host() const { return host_; }
  std::int32_t AutoCookies() const { return auto_cookies_; }

 private:
  friend void CreateHttpRequest(HttpRequest& request);

  void SendWithBody(const std::string* body);
  // Before a send: sets the "Cookie" header from the jar's cookies for the
  // host. True when the header was set.
  bool ApplyCookies();
  // After a send: stores the response's Set-Cookie pairs in the jar under
  // the host. True when there was at least one.
  bool StoreCookies();

  std::shared_ptr<HttpConnection> connection_;
  std::int32_t auto_cookies_ = 0;
  std::string host_;
  HttpSettings settings_;
  CookieJar* cookie_jar_ = nullptr;
};

// Gives `request` a new transfer object (readying libcurl for the process
// on first use). On failure the request stays without one, and LastError
// says why.
void CreateHttpRequest(HttpRequest& request);

// `url` with "http://" in front unless it begins with "http" (ASCII case
// ignored). "HTTPS://x" and "httpfoo/" stay as they are.
std::string UrlWithDefaultScheme(std::string_view url);

// The host of a URL, lower case, without port: after "https://" or
// "http://" (case-sensitive prefixes) up to the next "/", or, without such
// a prefix, the text before the first "/"; from the first ":" on dropped.
std::string HostOf(std::string_view url);

// The text between the first `start` (case-sensitive) and the next `end`
// after it; "" when either is missing.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end);

}  // namespace qlm
