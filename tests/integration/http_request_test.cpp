// HttpRequest against the simulator's loopback server, started by each test:
// it records each request's head exactly as it arrived (header order and
// spelling included) and answers as the test's handler plans, over plain HTTP
// or HTTPS with certificates made at test time.
#include "support/http_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "loopback_http_server.h"
#include "store_server.h"
#include "store_wire.h"
#include "support/ascii_text.h"
#include "support/cookie_jar.h"
#include "test_certificate.h"
#include "test_support.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// ---------------------------------------------------------------------------
// The simulator's loopback server, answering through a test's handler and
// keeping every request as it arrived.

struct RawRequest {
  // The first line of the head as received, kept apart from the header lines.
  std::string request_line;               // "GET /path HTTP/1.1"
  std::vector<std::string> header_lines;  // in arrival order, without CR LF
  // Taken from the simulator's record, not parsed from request_line.
  std::string path;
  std::string body;
  // The simulator's id for the connection the request arrived on. connections() counts distinct
  // ids to tell whether a connection was reused.
  std::uint64_t connection = 0;

  const std::string& Path() const { return path; }
  // Matches a line whose name, compared without ASCII case, is exactly `name` followed at once by
  // a colon. "Cookie" matches "cookie: x" but not "Cookies: x" or "Cookie : x". The size check
  // makes sure the character at name.size() exists.
  bool HasHeader(std::string_view name) const {
    for (const std::string& line : header_lines) {
      if (line.size() > name.size() && line[name.size()] == ':' &&
          EqualsIgnoringAsciiCase(std::string_view(line).substr(0, name.size()), name)) {
        return true;
      }
    }
    return false;
  }
};

using Reply = sim::PlannedResponse;

// A complete response with Content-Length, `headers` (each line followed by
// CR LF) written as they are.
Reply Respond(int status, std::string_view reason, std::string_view headers, std::string_view body) {
  // Content-Length is appended after the caller's headers, so it is always the last header line.
  // That is why the GetAllResponseHeaders expectations end with it.
  Reply reply;
  reply.rawHead = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  reply.rawHead += headers;
  reply.rawHead += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  reply.body = std::string(body);
  return reply;
}

// Exactly these bytes, then silence until the server stops.
Reply Stall(std::string_view head, std::string_view body) {
  Reply reply;
  reply.rawHead = std::string(head);
  reply.body = std::string(body);
  // holdOpen makes the server keep the connection open after these bytes. A client waiting for
  // more, such as the rest of a Content-Length, then waits until its own limit or the server
  // stops.
  reply.holdOpen = true;
  return reply;
}

// Wraps the simulator's server. Each request is split into a request line and header lines, handed
// to the test's handler, then recorded under a mutex, because answers run on the server's thread
// while the test reads requests().
class RawServer {
 public:
  using Handler = std::function<Reply(const RawRequest&)>;

  // The lambda captures this. server_ is declared last, so it is built after handler_ and mutex_
  // exist and torn down before them.
  explicit RawServer(Handler handler, const sim::TestCertificateFiles* tls = nullptr)
      : handler_(std::move(handler)), server_([this](const sim::RecordedRequest& r) { return Answer(r); }) {
    sim::LoopbackHttpServerOptions options;
    if (tls != nullptr) {
      options.tls = true;
      options.certificateFile = tls->certificateFile;
      options.privateKeyFile = tls->privateKeyFile;
    }
    // The scheme in every Url follows whether TLS files were given.
    scheme_ = tls != nullptr ? "https" : "http";
    std::string error;
    // A failed start is a non-fatal failure, so the test goes on and its requests then fail.
    if (!server_.Start(options, &error)) ADD_FAILURE() << "cannot listen on loopback: " << error;
  }

  int port() const { return server_.Port(); }
  std::string Url(std::string_view path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }

  // Returns a copy taken under the lock, so the caller can look through it while the server keeps
  // recording.
  std::vector<RawRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // How many connections the requests came over.
  int connections() const {
    std::set<std::uint64_t> ids;
    for (const RawRequest& r : requests()) ids.insert(r.connection);
    return static_cast<int>(ids.size());
  }

 private:
  // Splits the raw head on CR LF. The first line is the request line, and empty lines, such as the
  // blank line that ends the head, are skipped. "GET / HTTP/1.1\r\nHost: h\r\n\r\n" gives
  // request_line "GET / HTTP/1.1" and header_lines {"Host: h"}.
  Reply Answer(const sim::RecordedRequest& recorded) {
    RawRequest request;
    std::string_view head = recorded.rawHead;
    for (bool first = true; !head.empty(); first = false) {
      const std::size_t end = head.find("\r\n");
      const std::string_view line = head.substr(0, end);
      // When no CR LF is left, the rest is the last line and the loop ends.
      head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 2);
      if (first) {
        request.request_line = std::string(line);
      } else if (!line.empty()) {
        request.header_lines.emplace_back(line);
      }
    }
    request.path = recorded.path;
    request.body = recorded.body;
    request.connection = recorded.connection;
    // The handler runs before the request is recorded and outside the lock, so a handler may call
    // requests() without deadlock. The reply is sent only after Answer returns, so a test reading
    // requests() right after Send already sees the request.
    Reply reply = handler_(request);
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    return reply;
  }

  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
  std::string scheme_;
  sim::LoopbackHttpServer server_;  // last: stopped before the handler's state goes
};

// CreateHttpRequest must run before Open. If it fails, the failure is recorded but the object is
// still returned.
HttpRequest NewRequest(HttpSettings settings = {}, CookieJar* jar = nullptr) {
  HttpRequest request(std::move(settings), jar);
  CreateHttpRequest(request);
  EXPECT_TRUE(request.IsCreated());
  return request;
}

// ---------------------------------------------------------------------------
// What goes on the wire.

using test::kStoreUserAgent;

// One request object serves every case. Each Open starts a fresh header set, so no header from an
// earlier case may appear in a later one.
TEST(HttpRequestWire, HeadersGoOutExactlyAsSetAndInOrder) {
  RawServer server([](const RawRequest&) { return Respond(200, "OK", "", "x"); });
  const std::string self_host = "Host: 127.0.0.1:" + std::to_string(server.port());
  struct Header {
    const char* name;
    const char* value;
  };
  struct Case {
    const char* what;
    std::vector<Header> headers;
    std::vector<std::string> expected;  // every header line of the request, in order
  };
  const std::vector<Case> cases = {
      {"the catalogue download's five headers",
       {{"Host", "api1.example.com"},
        {"User-Agent", kStoreUserAgent},
        {"Accept", "*/*"},
        {"Accept-Encoding", "gzip,deflate"},
        {"Connection", "keep-alive"}},
       {"Host: api1.example.com", std::string("User-Agent: ") + kStoreUserAgent, "Accept: */*",
        "Accept-Encoding: gzip,deflate", "Connection: keep-alive"}},
      {"Host set last stays last",
       {{"X-Origin-Platform", "PCWIN"}, {"user-agent", "ua"}, {"Accept", "text/xml"}, {"Host", "a.example:8443"}},
       {"X-Origin-Platform: PCWIN", "user-agent: ua", "Accept: text/xml", "Host: a.example:8443"}},
      {"no headers: only what any client must send", {}, {self_host, "Accept: */*"}},
      {"set twice: one line, second value, first position",
       {{"Accept", "a/b"}, {"Host", "h.example"}, {"accept", "*/*"}},
       {"Accept: */*", "Host: h.example"}},
      {"set to empty: removed", {{"Host", "h.example"}, {"Accept", "a/b"}, {"Accept", ""}},
       {"Host: h.example", "Accept: */*"}},
  };
  HttpRequest request = NewRequest();
  for (const Case& c : cases) {
    request.Open("GET", server.Url("/supercat/TW/x.json.gz"));
    for (const Header& h : c.headers) request.SetRequestHeader(h.name, h.value);
    request.Send();
    ASSERT_EQ(request.Status(), 200) << c.what << ": " << HttpRequest::LastError();
    // The last recorded request is the one this case just sent.
    const RawRequest seen = server.requests().back();
    EXPECT_EQ(seen.request_line, "GET /supercat/TW/x.json.gz HTTP/1.1") << c.what;
    EXPECT_THAT(seen.header_lines, ElementsAreArray(c.expected)) << c.what;
  }
}

// A body sent with Send or SendBytes adds only Content-Length after the set and default headers:
// no Content-Type, Expect or Transfer-Encoding. An empty POST still carries "Content-Length: 0".
TEST(HttpRequestWire, BodyGoesOutWithLengthOnly) {
  RawServer server([](const RawRequest&) { return Respond(200, "OK", "", ""); });
  HttpRequest request = NewRequest();
  // Large enough that libcurl would otherwise ask "Expect: 100-continue".
  const std::string big(2 << 20, 'b');
  struct Case {
    const char* method;
    std::string body;
    bool as_bytes;
  };
  const Case cases[] = {{"POST", "a=1&b=2", false}, {"PUT", big, true}, {"POST", "", false}};
  for (const Case& c : cases) {
    request.Open(c.method, server.Url("/post"));
    request.SetRequestHeader("Host", "store.example");
    if (c.as_bytes) {
      request.SendBytes(c.body);
    } else {
      request.Send(c.body);
    }
    ASSERT_EQ(request.Status(), 200) << HttpRequest::LastError();
    const RawRequest seen = server.requests().back();
    EXPECT_EQ(seen.request_line, std::string(c.method) + " /post HTTP/1.1");
    EXPECT_THAT(seen.header_lines, ElementsAre("Host: store.example", "Accept: */*",
                                               "Content-Length: " + std::to_string(c.body.size())));
    // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing a body of 2 MiB.
    EXPECT_TRUE(seen.body == c.body) << c.method << " body of " << c.body.size() << " bytes";
  }
}

// A value holding CR LF is refused. The request still goes out without that header, and the text
// after the line break never becomes a header of its own.
TEST(HttpRequestWire, RefusedHeaderNeverReachesTheWire) {
  RawServer server([](const RawRequest&) { return Respond(200, "OK", "", ""); });
  HttpRequest request = NewRequest();
  request.Open("GET", server.Url("/probe"));
  request.SetRequestHeader("AuthToken", "abc\r\nX-Injected: 1");
  request.SetRequestHeader("Accept", "*/*");
  request.Send();
  ASSERT_EQ(request.Status(), 200);
  const RawRequest seen = server.requests().back();
  EXPECT_FALSE(seen.HasHeader("AuthToken"));
  EXPECT_FALSE(seen.HasHeader("X-Injected"));
}

// Three Open and Send pairs on one object must share one connection, counted by distinct
// connection ids.
TEST(HttpRequestWire, ConnectionIsKeptAliveAcrossOpens) {
  RawServer server([](const RawRequest& r) { return Respond(200, "OK", "", r.Path()); });
  HttpRequest request = NewRequest();
  for (const char* path : {"/page0", "/page30", "/page60"}) {
    request.Open("GET", server.Url(path));
    request.SetRequestHeader("Connection", "keep-alive");
    request.Send();
    // The server echoes the path, so each answer is shown to belong to its own request.
    EXPECT_EQ(request.ResponseText(), path);
  }
  EXPECT_EQ(server.connections(), 1);
}

// The 302 is followed on its own. The second request carries the headers that were set, in their
// order, and the response headers reported are only those of the final answer.
TEST(HttpRequestWire, RedirectIsFollowedWithTheSameHeaders) {
  RawServer server([](const RawRequest& r) {
    if (r.Path() == "/old") return Respond(302, "Found", "Location: /new\r\nX-Hop: 1\r\n", "moved");
    return Respond(200, "OK", "Content-Type: text/plain\r\n", "here");
  });
  HttpRequest request = NewRequest();
  request.Open("GET", server.Url("/old"));
  request.SetRequestHeader("User-Agent", "ua");
  request.SetRequestHeader("Host", "store.example");
  request.Send();
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(request.ResponseBody(), "here");
  // X-Hop from the redirect is absent; Content-Length comes from Respond.
  EXPECT_EQ(request.GetAllResponseHeaders(), "Content-Type: text/plain\r\nContent-Length: 4\r\n");
  const std::vector<RawRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].request_line, "GET /new HTTP/1.1");
  EXPECT_THAT(seen[1].header_lines, ElementsAre("User-Agent: ua", "Host: store.example", "Accept: */*"));
}

// ---------------------------------------------------------------------------
// Reading the response.

TEST(HttpRequestResponse, StatusReasonAndHeaders) {
  // A custom reason phrase, an empty header value and a value padded with spaces.
  RawServer server([](const RawRequest&) {
    return Respond(404, "Not Here", "Content-Type: text/plain\r\nX-Empty:\r\nX-Spaced:   v  \r\n", "missing");
  });
  HttpRequest request = NewRequest();
  request.Open("GET", server.Url("/nothing"));
  request.Send();
  EXPECT_EQ(request.Status(), 404);
  EXPECT_EQ(request.StatusText(), "Not Here");
  EXPECT_EQ(request.ResponseText(), "missing");
  // Names are looked up without regard to case and the value comes back trimmed. An empty header
  // and a missing one both give "".
  EXPECT_EQ(request.GetResponseHeader("content-TYPE"), "text/plain");
  EXPECT_EQ(request.GetResponseHeader("X-Spaced"), "v");
  EXPECT_EQ(request.GetResponseHeader("X-Empty"), "");
  EXPECT_EQ(request.GetResponseHeader("X-Missing"), "");
  // Returns the header lines exactly as received, padding kept, each ending in CR LF, without the
  // status line or the closing blank line.
  EXPECT_EQ(request.GetAllResponseHeaders(),
            "Content-Type: text/plain\r\nX-Empty:\r\nX-Spaced:   v  \r\nContent-Length: 7\r\n");
}

// ResponseText converts the body to UTF-8 using the charset in Content-Type. The JSON answer names
// no charset, and its UTF-8 bytes come back unchanged.
TEST(HttpRequestResponse, TextIsDecodedByCharset) {
  const std::string gb2312_page = "<tr><td><p>1<p></td><td><p>\xbb\xe3\xc2\xca 4.43</p></td><td><p>";
  RawServer server([&](const RawRequest& r) {
    if (r.Path() == "/utf8") return Respond(200, "OK", "Content-Type: application/json\r\n", "{\"名\":\"游戏™\"}");
    return Respond(200, "OK", "Content-Type: text/html; charset=gb2312\r\n", gb2312_page);
  });
  HttpRequest request = NewRequest();
  request.Open("GET", server.Url("/utf8"));
  request.Send();
  EXPECT_EQ(request.ResponseText(), "{\"名\":\"游戏™\"}");
  request.Open("GET", server.Url("/hl.asp?from=CNY&to=USD&q=1"));
  request.Send();
  EXPECT_EQ(request.ResponseText(), "<tr><td><p>1<p></td><td><p>汇率 4.43</p></td><td><p>");
  EXPECT_EQ(request.ResponseBody(), gb2312_page);  // the bytes stay as received
}

TEST(HttpRequestResponse, BodyIsTheBytesAsReceived) {
  // 100,000 spaces make the JSON compress to far fewer bytes, so a decompressed body could not
  // pass for the gzip bytes.
  const std::string catalogue = "{\"offers\":[" + std::string(100'000, ' ') + "]}";
  const std::string gz = sim::GzipBytes(catalogue);
  // The explicit length of 9 keeps the zero bytes, including the first one, where the char*
  // constructor alone would stop.
  const std::string binary("\x00\xff\x1f\x8b\r\n\r\n\x00", 9);
  RawServer server([&](const RawRequest& r) {
    if (r.Path() == "/gz") {
      return Respond(200, "OK", "Content-Type: application/json\r\nContent-Encoding: gzip\r\n", gz);
    }
    if (r.Path() == "/chunked") {
      Reply chunked;
      // A hand-written chunked body: chunks of 4 and 3 bytes, then the zero chunk that ends it.
      // ResponseBody must hold the joined "abcdefg".
      chunked.rawHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      chunked.body = "4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n";
      return chunked;
    }
    return Respond(200, "OK", "", binary);
  });
  HttpRequest request = NewRequest();
  request.Open("GET", server.Url("/gz"));
  request.SetRequestHeader("Accept-Encoding", "gzip,deflate");
  request.Send();
  // Even though the request offers gzip, the body comes back still compressed, byte for byte.
  EXPECT_TRUE(request.ResponseBody() == gz) << "the body was decompressed or changed";
  request.Open("GET", server.Url("/chunked"));
  request.Send();
  EXPECT_EQ(request.ResponseBody(), "abcdefg");
  request.Open("GET", server.Url("/binary"));
  request.Send();
  EXPECT_EQ(request.ResponseBody(), binary);
  EXPECT_EQ(request.ResponseText(), "");  // text ends at the first zero
}

// ---------------------------------------------------------------------------
// Failures.

// A loopback port that nothing listens on: one the server had and gave up.
int UnusedPort() {
  // Starts a server only to learn a free loopback port, then stops it so that port has no
  // listener.
  sim::LoopbackHttpServer server([](const sim::RecordedRequest&) { return Reply{}; });
  EXPECT_TRUE(server.Start({}));
  const int port = server.Port();
  server.Stop();
  return port;
}

// A refused connection leaves the static LastError starting with "Send: ", Status 0 and empty
// bodies. The same object then works against a live server after a new Open.
TEST(HttpRequestFailure, RefusedConnectionGivesEmptyResultsAndTheObjectStaysUsable) {
  HttpRequest request = NewRequest();
  request.Open("GET", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x");
  request.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("Send: "));
  EXPECT_EQ(request.Status(), 0);
  EXPECT_EQ(request.ResponseBody(), "");
  EXPECT_EQ(request.ResponseText(), "");

  RawServer server([](const RawRequest&) { return Respond(200, "OK", "", "fine"); });
  request.Open("GET", server.Url("/x"));
  request.Send();
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(request.ResponseBody(), "fine");
}

TEST(HttpRequestFailure, StalledServerTimesOutAndCutBodyIsNoResponse) {
  RawServer server([](const RawRequest& r) {
    if (r.Path() == "/silent") {
      Reply silent;
      silent.delay = std::chrono::minutes(10);  // cut short when the server stops
      return silent;
    }
    // Headers and a tenth of the body, then nothing.
    return Stall("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "0123456789");
  });
  for (const char* path : {"/silent", "/cut"}) {
    HttpRequest request = NewRequest();
    // Short limits make both stalls end within test time. A cut body counts as no response at all,
    // not a partial one.
    request.SetTimeouts(0, 1000, 1000, 1000);
    request.Open("GET", server.Url(path));
    request.Send();
    EXPECT_THAT(HttpRequest::LastError(), HasSubstr("Send: ")) << path;
    EXPECT_EQ(request.Status(), 0) << path;
    EXPECT_EQ(request.ResponseBody(), "") << path;
  }
}

// With a 2048-byte limit, exactly 2048 bytes pass and 2049 fail, whether the length is announced,
// chunked or endless. Each failure writes one "METHOD URL: reason" line to failureLog.
TEST(HttpRequestLimits, BodyBeyondTheLimitIsABrokenTransfer) {
  const std::string kilobyte(1024, 'k');
  RawServer server([&](const RawRequest& r) {
    if (r.Path() == "/endless") {
      Reply endless;
      endless.endlessChunked = true;
      endless.rawHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      return endless;
    }
    if (r.Path() == "/chunked") {
      // No length announced: the limit must hold while the body arrives.
      return Stall("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "801\r\n" + kilobyte + kilobyte + "x\r\n0\r\n\r\n");
    }
    // Every path other than /at-limit gets 2049 bytes, one over the limit.
    const std::size_t size = r.Path() == "/at-limit" ? 2048 : 2049;
    return Respond(200, "OK", "", std::string(size, 'b'));
  });
  struct Case {
    const char* path;
    int status;
  };
  for (const Case& c : {Case{"/at-limit", 200}, Case{"/over-limit", 0}, Case{"/chunked", 0}, Case{"/endless", 0}}) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> log;
    HttpSettings settings;
    settings.maxResponseBytes = 2048;
    settings.failureLog = [&log](const std::string& line) { log.push_back(line); };
    HttpRequest request = NewRequest(settings);
    request.Open("GET", server.Url(c.path));
    request.Send();
    const std::string error = HttpRequest::LastError();
    EXPECT_EQ(request.Status(), c.status);
    if (c.status == 0) {
      EXPECT_EQ(request.ResponseBody(), "");
      EXPECT_THAT(error, HasSubstr("larger than 2048 bytes"));
      EXPECT_THAT(log, ElementsAre("GET " + server.Url(c.path) + ": the response body is larger than 2048 bytes"));
    } else {
      EXPECT_EQ(request.ResponseBody().size(), 2048u);
      EXPECT_THAT(log, ::testing::IsEmpty());
    }
  }
  // The request object's own limit wins over the settings'.
  HttpRequest own = NewRequest();
  // The object's 100-byte limit beats the default settings, so the 2048-byte body now fails.
  own.SetMaxResponseBytes(100);
  own.Open("GET", server.Url("/at-limit"));
  own.Send();
  EXPECT_EQ(own.Status(), 0);
}

// Two kinds of slow body. A silence after a burst is caught by the rule against going without
// data. A drip that is never silent is caught only by the transfer deadline, which is why each
// case has its own expected reason.
TEST(HttpRequestLimits, SilenceAndAnEndlessDripEndLikeATimeOut) {
  RawServer server([](const RawRequest& r) {
    if (r.Path() == "/burst-then-silence") {
      // Plenty of bytes at once would carry an averaging check for a while.
      return Stall("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", std::string(500000, 'b'));
    }
    Reply drip;  // a byte every 20 ms for ever: never silent for long
    drip.rawHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    drip.endlessChunked = true;
    drip.dripInterval = std::chrono::milliseconds(20);
    return drip;
  });
  struct Case {
    const char* path;
    std::int32_t deadline_ms;
    const char* reason;
  };
  // libcurl looks in on an idle transfer about once a second, so silence is
  // noticed up to a second late: the first deadline leaves room for that.
  for (const Case& c : {Case{"/burst-then-silence", 10000, "no data sent or received for 300 ms"},
                        Case{"/drip", 1000, "timed out"}}) {
    SCOPED_TRACE(c.path);
    HttpRequest request = NewRequest();
    // The 300 values match the 300 ms silence named in the first case's expected reason.
    request.SetTimeouts(0, 5000, 300, 300);
    // 10 s for the silent case, so the silence rule fires before the deadline; 1 s for the drip,
    // which the deadline has to end.
    request.SetTransferDeadline(c.deadline_ms);
    request.Open("GET", server.Url(c.path));
    request.Send();
    EXPECT_THAT(HttpRequest::LastError(), HasSubstr(c.reason));
    EXPECT_EQ(request.Status(), 0);
    EXPECT_EQ(request.ResponseBody(), "");
  }
  // The deadline from the settings, when the request sets none.
  HttpSettings settings;
  // With no deadline set on the request, the 500 ms from the settings applies, and the drip again
  // ends with "timed out".
  settings.transferDeadline = std::chrono::milliseconds(500);
  HttpRequest request = NewRequest(settings);
  request.Open("GET", server.Url("/drip"));
  request.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("timed out"));
  EXPECT_EQ(request.Status(), 0);
}

// The work a request belongs to ends it at once: a stop request from another
// thread, or the work's deadline, does not wait for the next time-out of the
// exchange (30 s without a byte, 300 s in all), which a drip never reaches.
TEST(HttpRequestLimits, AStopOrTheWorksDeadlineEndsAnExchangeAtOnce) {
  RawServer server([](const RawRequest&) {
    Reply drip;  // a byte a second for ever
    drip.rawHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    drip.endlessChunked = true;
    drip.dripInterval = std::chrono::milliseconds(1000);
    return drip;
  });
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    bool cancel;                        // a stop requested from another thread after 300 ms
    std::chrono::milliseconds deadline; // 0: none
    const char* reason;
  };
  for (const Case& c : {Case{"stop requested", true, std::chrono::milliseconds(0), "cancelled"},
                        Case{"deadline", false, std::chrono::milliseconds(700), "deadline passed"},
                        Case{"stop before the deadline", true, std::chrono::milliseconds(60000), "cancelled"}}) {
    SCOPED_TRACE(c.name);
    std::stop_source source;
    std::vector<std::string> log;
    HttpSettings settings;
    // Combines the case's deadline with the token of the source that the stopper thread may
    // signal.
    settings.stop = StopCondition::Within(c.deadline, source.get_token());
    settings.failureLog = [&log](const std::string& line) { log.push_back(line); };
    HttpRequest request = NewRequest(settings);
    request.Open("GET", server.Url("/drip"));
    std::thread stopper;
    if (c.cancel) {
      // Signals the stop 300 ms into Send, from another thread, while the transfer waits on the
      // drip.
      stopper = std::thread([&source] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        source.request_stop();
      });
    }
    const Clock::time_point start = Clock::now();
    request.Send();
    const auto took = Clock::now() - start;
    const std::string error = HttpRequest::LastError();
    // The join must happen before the iteration ends: a joinable std::thread being destroyed ends
    // the program, and source is captured by reference.
    if (stopper.joinable()) stopper.join();
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_EQ(request.Status(), 0);
    EXPECT_EQ(request.ResponseBody(), "");
    EXPECT_THAT(log, ElementsAre("GET " + server.Url("/drip") + ": " + c.reason));
    // Well before the drip's next byte could matter: the poll is woken, not
    // waited out (a second) nor the 30 s without a byte.
    EXPECT_LT(took, std::chrono::milliseconds(c.cancel ? 300 : 700) + std::chrono::milliseconds(900));
  }

  // Once the work has ended, a Send asks nothing.
  std::stop_source stopped;
  // The token is already stopped before the request is even made.
  stopped.request_stop();
  HttpSettings settings;
  settings.stop.token = stopped.get_token();
  HttpRequest request = NewRequest(settings);
  const std::size_t before = server.requests().size();
  request.Open("GET", server.Url("/drip"));
  request.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("cancelled"));
  EXPECT_EQ(request.Status(), 0);
  // No new request reached the server, so Send stopped before connecting.
  EXPECT_EQ(server.requests().size(), before);
}

// A stop that never comes leaves an exchange and its kept connection as they were.
TEST(HttpRequestLimits, AStopThatNeverComesChangesNothing) {
  // A stop condition that never fires must not prevent reuse: three exchanges go over one
  // connection.
  RawServer server([](const RawRequest&) { return Respond(200, "OK", "", "whole"); });
  std::stop_source source;
  HttpSettings settings;
  settings.stop = StopCondition::Within(std::chrono::seconds(60), source.get_token());
  HttpRequest request = NewRequest(settings);
  for (int i = 0; i < 3; ++i) {
    request.Open("GET", server.Url("/x"));
    request.Send();
    EXPECT_EQ(request.Status(), 200);
    EXPECT_EQ(request.ResponseBody(), "whole");
  }
  EXPECT_EQ(server.connections(), 1);
}

// After a Send, SetRequestHeader and Send fail with "already been sent" until the next Open. The
// response stays readable until Abort, which sets Status back to 0.
TEST(HttpRequestFailure, EachExchangeNeedsItsOwnOpen) {
  RawServer server([](const RawRequest&) { return Respond(200, "OK", "", "once"); });
  HttpRequest request = NewRequest();
  request.Open("GET", server.Url("/x"));
  request.Send();
  ASSERT_EQ(request.Status(), 200);
  request.SetRequestHeader("Accept", "*/*");
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("already been sent"));
  request.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("already been sent"));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(request.ResponseBody(), "once");  // the response stays readable
  request.Abort();
  EXPECT_EQ(request.Status(), 0);
}

// ---------------------------------------------------------------------------
// The automatic cookie exchange.

TEST(HttpRequestCookies, ResponseCookiesAreStoredAndSentBack) {
  // The first answer sets four cookies; every later answer only resets a.
  int round = 0;
  RawServer server([&](const RawRequest&) {
    ++round;
    if (round == 1) {
      return Respond(200, "OK",
                     "Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2; HttpOnly\r\nSet-Cookie:c=3;\r\n"
                     "Set-Cookie: d=4\r\n",
                     "");
    }
    return Respond(200, "OK", "Set-Cookie: a=9; Path=/\r\n", "");
  });
  CookieJar jar;
  HttpRequest request = NewRequest({}, &jar);
  // Turns the cookie exchange on; ExchangeIsOffByDefault shows it starts off.
  request.SetAutoCookies(1);

  request.Open("GET", server.Url("/first"));
  request.SetRequestHeader("Host", "store.example");
  request.Send();
  EXPECT_EQ(server.requests().back().HasHeader("Cookie"), false);  // nothing stored yet
  std::vector<std::string> names;
  EXPECT_EQ(jar.CookieNames("127.0.0.1", names), 3);
  EXPECT_THAT(names, ElementsAre("a", "b", "c"));  // d has no ";" after its value
  EXPECT_EQ(jar.CookieValue("127.0.0.1", "b"), "2");
  EXPECT_EQ(request.ResponseCookie("a"), "1");
  EXPECT_EQ(request.ResponseCookie("c"), "3");  // written without a space
  EXPECT_EQ(request.ResponseCookie("d"), "");
  // Returns the Set-Cookie lines as received, including d, which the jar did not store.
  EXPECT_EQ(request.SetCookieHeaders(),
            "Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2; HttpOnly\r\nSet-Cookie:c=3;\r\nSet-Cookie: d=4\r\n");

  // A cookie with a blank value goes into the jar but is left out of the Cookie header. That
  // header lists a, b and c, each followed by "; ", placed after the headers that were set and
  // before the default Accept.
  jar.PutCookie("127.0.0.1", "blank", "   ");
  request.Open("GET", server.Url("/second"));
  request.SetRequestHeader("Host", "store.example");
  request.Send();
  EXPECT_THAT(server.requests().back().header_lines,
              ElementsAre("Host: store.example", "Cookie: a=1; b=2; c=3; ", "Accept: */*"));
  EXPECT_EQ(jar.CookieValue("127.0.0.1", "a"), "9");  // replaced by the second answer
  // Four cookies are counted for the host: a, b, c and the blank one.
  EXPECT_EQ(jar.CookieCount("127.0.0.1", true), 4);
}

TEST(HttpRequestCookies, ExchangeIsOffByDefault) {
  RawServer server([](const RawRequest&) { return Respond(200, "OK", "Set-Cookie: a=1; Path=/\r\n", ""); });
  CookieJar jar;
  jar.PutCookie("127.0.0.1", "kept", "1");
  HttpRequest request = NewRequest({}, &jar);
  request.Open("GET", server.Url("/"));
  request.Send();
  EXPECT_EQ(request.Status(), 200);
  EXPECT_FALSE(server.requests().back().HasHeader("Cookie"));
  // The jar still holds only the cookie put there, so nothing from the answer was stored.
  EXPECT_EQ(jar.CookieCount("", false), 1);
  EXPECT_EQ(request.ResponseCookie("a"), "1");  // reading the answer needs no jar

  // On, but without a jar: nothing to exchange with, the request still works.
  HttpRequest no_jar = NewRequest();
  no_jar.SetAutoCookies(1);
  no_jar.Open("GET", server.Url("/"));
  no_jar.Send();
  EXPECT_EQ(no_jar.Status(), 200);
}

// ---------------------------------------------------------------------------
// HTTPS with a certificate made for this test.

TEST(HttpRequestHttps, CertificateIsVerifiedAndAnExtraCaFileIsTrusted) {
  // The certificate, key and CA files are written to a temporary folder removed after the test.
  test::TempDir dir;
  std::string error;
  const std::optional<sim::TestCertificateFiles> files = sim::WriteTestCertificates(dir.path(), &error);
  ASSERT_TRUE(files) << error;
  RawServer plain([](const RawRequest&) { return Respond(200, "OK", "", "plain"); });
  // The redirect target is the plain-HTTP server, used to check that https is never followed down
  // to http.
  const std::string downgrade = plain.Url("/");
  RawServer tls(
      [&](const RawRequest& r) {
        if (r.Path() == "/downgrade") return Respond(302, "Found", "Location: " + downgrade + "\r\n", "");
        return Respond(200, "OK", "Content-Type: text/plain\r\n", "hi");
      },
      &*files);

  // Each refusal is told to the failure log with libcurl's reason.
  std::vector<std::string> log;
  HttpSettings logged;
  logged.failureLog = [&log](const std::string& line) { log.push_back(line); };
  // Without the test's CA file, the server's certificate fails verification, and exactly one log
  // line reports it.
  HttpRequest untrusted = NewRequest(logged);
  untrusted.Open("GET", tls.Url("/hello"));
  untrusted.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("certificate"));
  EXPECT_EQ(untrusted.Status(), 0);
  EXPECT_EQ(untrusted.ResponseBody(), "");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], ::testing::StartsWith("GET " + tls.Url("/hello") + ": "));
  EXPECT_THAT(log[0], HasSubstr("certificate"));

  // These settings trust the test's CA file, so the same server is now accepted.
  HttpRequest trusted = NewRequest(HttpSettings{files->caFile});
  trusted.Open("GET", tls.Url("/hello"));
  trusted.Send();
  EXPECT_EQ(trusted.Status(), 200) << HttpRequest::LastError();
  EXPECT_EQ(trusted.ResponseText(), "hi");

  // No step down from https to plain http on a redirect.
  trusted.Open("GET", tls.Url("/downgrade"));
  trusted.Send();
  // The redirect to plain http is not followed, and the plain server receives nothing.
  EXPECT_NE(trusted.Status(), 200);
  EXPECT_TRUE(plain.requests().empty());

  // A CA file that cannot be read fails the request, and both LastError and the log line name its
  // path.
  logged.caFile = dir / "no-such.pem";
  HttpRequest missing_file = NewRequest(logged);
  missing_file.Open("GET", tls.Url("/hello"));
  missing_file.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("no-such.pem"));
  EXPECT_EQ(missing_file.Status(), 0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "GET " + tls.Url("/hello") + ": cannot read the CA file \"" + (dir / "no-such.pem").string() + "\"");
}

}  // namespace
}  // namespace qlm
