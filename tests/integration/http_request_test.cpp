// HttpRequest against servers that the test starts on loopback: a raw socket
// server that records each request's bytes exactly as they arrived (header
// order and spelling included) and answers with canned bytes, and an HTTPS
// server with a certificate made at test time.
#include "support/http_request.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/cookie_jar.h"
#include "store_wire.h"
#include "test_support.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// ---------------------------------------------------------------------------
// A raw HTTP/1.1 server on 127.0.0.1.

struct RawRequest {
  std::string request_line;               // "GET /path HTTP/1.1"
  std::vector<std::string> header_lines;  // in arrival order, without CR LF
  std::string body;

  std::string Path() const {
    const std::size_t first = request_line.find(' ');
    const std::size_t second = request_line.find(' ', first + 1);
    return request_line.substr(first + 1, second - first - 1);
  }
  bool HasHeader(std::string_view name) const {
    for (const std::string& line : header_lines) {
      if (line.size() > name.size() && line[name.size()] == ':' &&
          std::equal(name.begin(), name.end(), line.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return true;
      }
    }
    return false;
  }
};

struct Reply {
  std::string bytes;   // written as they are
  bool stall = false;  // then keep the connection open and silent until the server stops
};

// A complete response with Content-Length.
Reply Respond(int status, std::string_view reason, std::string_view headers, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += headers;
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return {out, false};
}

class RawServer {
 public:
  using Handler = std::function<Reply(const RawRequest&)>;

  explicit RawServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~RawServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_) t.join();
    close(listener_);
  }

  int port() const { return port_; }
  std::string Url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  std::vector<RawRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const { return connections_.load(); }

 private:
  bool Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void AcceptLoop() {
    while (!Stopping()) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      ++connections_;
      workers_.emplace_back([this, client] {
        Serve(client);
        close(client);
      });
    }
  }

  // Reads until `buffer` holds `needed` bytes or a full head; false when the
  // peer closed or the server stops.
  bool ReadMore(int client, std::string& buffer) {
    while (!Stopping()) {
      pollfd p{client, POLLIN, 0};
      const int ready = poll(&p, 1, 50);
      if (ready == 0) continue;
      if (ready < 0) return false;
      char chunk[65536];
      const ssize_t n = recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  void Serve(int client) {
    std::string buffer;
    for (;;) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!ReadMore(client, buffer)) return;
      }
      RawRequest request;
      std::string_view head(buffer.data(), head_end);
      std::size_t line_end = head.find("\r\n");
      request.request_line = std::string(head.substr(0, line_end));
      std::size_t content_length = 0;
      while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string line(head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start));
        if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
          content_length = std::stoul(line.substr(15));
        }
        request.header_lines.push_back(std::move(line));
      }
      buffer.erase(0, head_end + 4);
      while (buffer.size() < content_length) {
        if (!ReadMore(client, buffer)) return;
      }
      request.body = buffer.substr(0, content_length);
      buffer.erase(0, content_length);

      const Reply reply = handler_(request);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      std::size_t sent = 0;
      while (sent < reply.bytes.size()) {
        const ssize_t n = send(client, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
      }
      if (reply.stall) {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_; });
        return;
      }
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched by the acceptor only, joined after it
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<RawRequest> requests_;
};

HttpRequest NewRequest(HttpSettings settings = {}, CookieJar* jar = nullptr) {
  HttpRequest request(std::move(settings), jar);
  CreateHttpRequest(request);
  EXPECT_TRUE(request.IsCreated());
  return request;
}

std::string Gzip(std::string_view text) {
  std::string out(text.size() + 64, '\0');
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// ---------------------------------------------------------------------------
// What goes on the wire.

using test::kStoreUserAgent;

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
    const RawRequest seen = server.requests().back();
    EXPECT_EQ(seen.request_line, "GET /supercat/TW/x.json.gz HTTP/1.1") << c.what;
    EXPECT_THAT(seen.header_lines, ElementsAreArray(c.expected)) << c.what;
  }
}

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
    EXPECT_TRUE(seen.body == c.body) << c.method << " body of " << c.body.size() << " bytes";
  }
}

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

TEST(HttpRequestWire, ConnectionIsKeptAliveAcrossOpens) {
  RawServer server([](const RawRequest& r) { return Respond(200, "OK", "", r.Path()); });
  HttpRequest request = NewRequest();
  for (const char* path : {"/page0", "/page30", "/page60"}) {
    request.Open("GET", server.Url(path));
    request.SetRequestHeader("Connection", "keep-alive");
    request.Send();
    EXPECT_EQ(request.ResponseText(), path);
  }
  EXPECT_EQ(server.connections(), 1);
}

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
  EXPECT_EQ(request.GetAllResponseHeaders(), "Content-Type: text/plain\r\nContent-Length: 4\r\n");
  const std::vector<RawRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].request_line, "GET /new HTTP/1.1");
  EXPECT_THAT(seen[1].header_lines, ElementsAre("User-Agent: ua", "Host: store.example", "Accept: */*"));
}

// ---------------------------------------------------------------------------
// Reading the response.

TEST(HttpRequestResponse, StatusReasonAndHeaders) {
  RawServer server([](const RawRequest&) {
    return Respond(404, "Not Here", "Content-Type: text/plain\r\nX-Empty:\r\nX-Spaced:   v  \r\n", "missing");
  });
  HttpRequest request = NewRequest();
  request.Open("GET", server.Url("/nothing"));
  request.Send();
  EXPECT_EQ(request.Status(), 404);
  EXPECT_EQ(request.StatusText(), "Not Here");
  EXPECT_EQ(request.ResponseText(), "missing");
  EXPECT_TRUE(request.WaitForResponse(5));
  EXPECT_EQ(request.GetResponseHeader("content-TYPE"), "text/plain");
  EXPECT_EQ(request.GetResponseHeader("X-Spaced"), "v");
  EXPECT_EQ(request.GetResponseHeader("X-Empty"), "");
  EXPECT_EQ(request.GetResponseHeader("X-Missing"), "");
  EXPECT_EQ(request.GetAllResponseHeaders(),
            "Content-Type: text/plain\r\nX-Empty:\r\nX-Spaced:   v  \r\nContent-Length: 7\r\n");
}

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
  const std::string catalogue = "{\"offers\":[" + std::string(100'000, ' ') + "]}";
  const std::string gz = Gzip(catalogue);
  const std::string binary("\x00\xff\x1f\x8b\r\n\r\n\x00", 9);
  RawServer server([&](const RawRequest& r) {
    if (r.Path() == "/gz") {
      return Respond(200, "OK", "Content-Type: application/json\r\nContent-Encoding: gzip\r\n", gz);
    }
    if (r.Path() == "/chunked") {
      return Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n"};
    }
    return Respond(200, "OK", "", binary);
  });
  HttpRequest request = NewRequest();
  request.Open("GET", server.Url("/gz"));
  request.SetRequestHeader("Accept-Encoding", "gzip,deflate");
  request.Send();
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

int UnusedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

TEST(HttpRequestFailure, RefusedConnectionGivesEmptyResultsAndTheObjectStaysUsable) {
  HttpRequest request = NewRequest();
  request.Open("GET", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x");
  request.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("Send: "));
  EXPECT_EQ(request.Status(), 0);
  EXPECT_EQ(request.ResponseBody(), "");
  EXPECT_EQ(request.ResponseText(), "");
  EXPECT_FALSE(request.WaitForResponse(1));

  RawServer server([](const RawRequest&) { return Respond(200, "OK", "", "fine"); });
  request.Open("GET", server.Url("/x"));
  request.Send();
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(request.ResponseBody(), "fine");
}

TEST(HttpRequestFailure, StalledServerTimesOutAndCutBodyIsNoResponse) {
  RawServer server([](const RawRequest& r) {
    if (r.Path() == "/silent") return Reply{"", true};
    // Headers and a tenth of the body, then nothing.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true};
  });
  for (const char* path : {"/silent", "/cut"}) {
    HttpRequest request = NewRequest();
    request.SetTimeouts(0, 1000, 1000, 1000);
    request.Open("GET", server.Url(path));
    request.Send();
    EXPECT_THAT(HttpRequest::LastError(), HasSubstr("Send: ")) << path;
    EXPECT_EQ(request.Status(), 0) << path;
    EXPECT_EQ(request.ResponseBody(), "") << path;
  }
}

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
  EXPECT_EQ(request.SetCookieHeaders(),
            "Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2; HttpOnly\r\nSet-Cookie:c=3;\r\nSet-Cookie: d=4\r\n");

  jar.PutCookie("127.0.0.1", "blank", "   ");
  request.Open("GET", server.Url("/second"));
  request.SetRequestHeader("Host", "store.example");
  request.Send();
  EXPECT_THAT(server.requests().back().header_lines,
              ElementsAre("Host: store.example", "Cookie: a=1; b=2; c=3; ", "Accept: */*"));
  EXPECT_EQ(jar.CookieValue("127.0.0.1", "a"), "9");  // replaced by the second answer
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

// A self-signed certificate for 127.0.0.1 and localhost with its key, as
// PEM files in `dir`.
struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};

TestCertificate MakeSelfSignedCertificate(const std::filesystem::path& dir) {
  TestCertificate files{dir / "server.crt", dir / "server.key"};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(cert, key, EVP_sha256());

  BIO* out = BIO_new_file(files.cert.c_str(), "w");
  PEM_write_bio_X509(out, cert);
  BIO_free(out);
  out = BIO_new_file(files.key.c_str(), "w");
  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

class HttpsServer {
 public:
  explicit HttpsServer(const TestCertificate& files) : server_(files.cert.c_str(), files.key.c_str()) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~HttpsServer() {
    server_.stop();
    thread_.join();
  }
  httplib::SSLServer& server() { return server_; }
  std::string Url(std::string_view path) const { return "https://127.0.0.1:" + std::to_string(port_) + std::string(path); }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpRequestHttps, CertificateIsVerifiedAndAnExtraCaFileIsTrusted) {
  test::TempDir dir;
  const TestCertificate files = MakeSelfSignedCertificate(dir.path());
  RawServer plain([](const RawRequest&) { return Respond(200, "OK", "", "plain"); });
  HttpsServer tls(files);
  tls.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
  const std::string downgrade = plain.Url("/");
  tls.server().Get("/downgrade",
                   [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(downgrade); });

  HttpRequest untrusted = NewRequest();
  untrusted.Open("GET", tls.Url("/hello"));
  untrusted.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("certificate"));
  EXPECT_EQ(untrusted.Status(), 0);
  EXPECT_EQ(untrusted.ResponseBody(), "");

  HttpRequest trusted = NewRequest(HttpSettings{files.cert});
  trusted.Open("GET", tls.Url("/hello"));
  trusted.Send();
  EXPECT_EQ(trusted.Status(), 200) << HttpRequest::LastError();
  EXPECT_EQ(trusted.ResponseText(), "hi");

  // No step down from https to plain http on a redirect.
  trusted.Open("GET", tls.Url("/downgrade"));
  trusted.Send();
  EXPECT_NE(trusted.Status(), 200);
  EXPECT_TRUE(plain.requests().empty());

  HttpRequest missing_file = NewRequest(HttpSettings{dir / "no-such.pem"});
  missing_file.Open("GET", tls.Url("/hello"));
  missing_file.Send();
  EXPECT_THAT(HttpRequest::LastError(), HasSubstr("no-such.pem"));
  EXPECT_EQ(missing_file.Status(), 0);
}

}  // namespace
}  // namespace qlm
