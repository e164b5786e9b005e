// The parts of HttpRequest that need no server: URL and host rules, text
// helpers, charset decoding, and the refusals before a request is sent.
// Exchanges with a real server are in tests/integration/http_request_test.cpp.
#include "support/http_request.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace qlm {
namespace {

TEST(HttpUrl, SchemeIsAddedOnlyWhenTheUrlDoesNotBeginWithHttp) {
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"api1.example.com/x", "http://api1.example.com/x"},
      {"http://a.example/x", "http://a.example/x"},
      {"https://a.example/x", "https://a.example/x"},
      {"HTTPS://A.example/x", "HTTPS://A.example/x"},  // tested on the lower-cased URL
      {"HtTp://a.example", "HtTp://a.example"},
      {"httpbin.example/get", "httpbin.example/get"},  // begins with "http": left alone
      {"", "http://"},
      {"ftp://a.example", "http://ftp://a.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlWithDefaultScheme(c.url), c.expected) << c.url;
}

TEST(HttpUrl, HostOfFollowsTheCaseSensitivePrefixRules) {
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://API1.Example.com:8443/supercat/TW/x.json.gz", "api1.example.com"},
      {"https://api1.example.com", "api1.example.com"},  // nothing after the host
      {"https://api1.example.com/", "api1.example.com"},
      {"http://127.0.0.1:8080/hl.asp?from=CNY", "127.0.0.1"},
      {"http://Qq.Example.com", "qq.example.com"},
      {"www.example.com/path", "www.example.com"},
      {"www.example.com:81", "www.example.com"},
      {"HTTPS://Upper.example/x", "https"},  // no lower-case prefix: "HTTPS:" before the first "/", port rule
      {"https://", ""},
      {"https", ""},
      {"http", ""},
      {"", ""},
      {"https://host?q=1", "host?q=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostOf(c.url), c.expected) << c.url;
}

TEST(HttpText, TextBetweenTakesTheFirstStartAndTheNextEnd) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
    const char* expected;
  };
  const Case cases[] = {
      {"Set-Cookie: a=1; Path=/\r\n", "Set-Cookie: a=", ";", "1"},
      {"x;Set-Cookie: a=1; b=2;", "Set-Cookie: a=", ";", "1"},  // the end is searched after the start
      {"Set-Cookie: a=1\r\n", "Set-Cookie: a=", ";", ""},       // no end marker
      {"set-cookie: a=1;", "Set-Cookie: a=", ";", ""},           // case-sensitive
      {"<b></b>", "<b>", "</b>", ""},
      {"abc", "", "c", "ab"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.expected) << c.text << " / " << c.start << " / " << c.end;
  }
}

TEST(HttpText, BodyIsDecodedByTheCharsetOfTheContentType) {
  const std::string gbk = "\xbb\xe3\xc2\xca 1.00 \xe9\x46";  // 汇率 1.00 镕 (镕 is GBK, not GB2312)
  const std::string gb18030 = "\xc8\xcb\xc3\xf1\xb1\xd2 \x94\x39\xfc\x36";  // 人民币 😀
  struct Case {
    const char* what;
    std::string body;
    const char* content_type;
    std::string expected;
  };
  const Case cases[] = {
      {"no content type", "汇率 ™", "", "汇率 ™"},
      {"no charset", "汇率", "text/html", "汇率"},
      {"utf-8", "汇率", "text/html; charset=UTF-8", "汇率"},
      {"gb2312 reads GBK", gbk, "text/html; charset=gb2312", "汇率 1.00 镕"},
      {"quoted, upper case, spaces", gbk, "text/html;Charset = \"GBK\" ", "汇率 1.00 镕"},
      {"gb18030 four-byte form", gb18030, "text/plain; charset=GB18030", "人民币 😀"},
      {"latin-1", "caf\xe9", "text/plain; charset=iso-8859-1", "café"},
      {"unknown charset read as UTF-8", "汇率", "text/plain; charset=x-no-such-set", "汇率"},
      {"malformed UTF-8 replaced", "a\xff" "b", "text/plain; charset=utf-8", "a\xef\xbf\xbd" "b"},
      {"text ends at a zero", std::string("ab\0cd", 5), "", "ab"},
      {"empty", "", "text/plain; charset=gbk", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBodyText(c.body, c.content_type), c.expected) << c.what;
}

// LastError keeps the last failure; to see whether a call fails, replace it
// first with a known one.
void MarkLastError(HttpRequest& request) {
  request.StatusText();  // nothing was sent: there is no response
  ASSERT_NE(HttpRequest::LastError().find("StatusText"), std::string::npos);
}

// Every result of a request that cannot answer is the empty value.
void ExpectEmptyResults(HttpRequest& request) {
  EXPECT_EQ(request.Status(), 0);
  EXPECT_EQ(request.StatusText(), "");
  EXPECT_EQ(request.ResponseText(), "");
  EXPECT_EQ(request.ResponseBody(), "");
  EXPECT_EQ(request.GetAllResponseHeaders(), "");
  EXPECT_EQ(request.GetResponseHeader("Content-Type"), "");
  EXPECT_EQ(request.ResponseCookie("a"), "");
  EXPECT_EQ(request.SetCookieHeaders(), "");
  EXPECT_NE(HttpRequest::LastError(), "");
}

TEST(HttpRequestRefusals, RequestThatWasNeverCreatedAnswersEmpty) {
  HttpRequest request;
  EXPECT_FALSE(request.IsCreated());
  EXPECT_TRUE(request.IsEmpty());
  EXPECT_EQ(request.AutomationObject(), nullptr);
  request.Open("GET", "https://API.example.com:443/x");
  EXPECT_EQ(request.Host(), "api.example.com");  // the host is kept even so
  request.SetRequestHeader("Host", "api.example.com");
  request.Send();
  ExpectEmptyResults(request);
}

TEST(HttpRequestRefusals, HeaderBeforeOpenAndSendWithoutOpenAreRefused) {
  HttpRequest request;
  CreateHttpRequest(request);
  ASSERT_TRUE(request.IsCreated());
  EXPECT_FALSE(request.IsEmpty());

  request.SetRequestHeader("Host", "api.example.com");
  EXPECT_NE(HttpRequest::LastError().find("not been opened"), std::string::npos) << HttpRequest::LastError();
  request.Send();
  EXPECT_NE(HttpRequest::LastError().find("not been opened"), std::string::npos) << HttpRequest::LastError();
  ExpectEmptyResults(request);
}

TEST(HttpRequestRefusals, BadMethodsUrlsAndHeadersAreRefused) {
  HttpRequest request;
  CreateHttpRequest(request);
  struct OpenCase {
    const char* method;
    const char* url;
  };
  const OpenCase bad_opens[] = {
      {"GET", "httpexample.com/x"},       // begins with "http" but has no scheme
      {"GET", "https://exa mple.com/"},   // space in the host
      {"GET", "http://a.example/\r\nX: y"},
      {"GE T", "http://a.example/"},
      {"", "http://a.example/"},
  };
  for (const OpenCase& c : bad_opens) {
    request.Open(c.method, c.url);
    MarkLastError(request);
    request.SetRequestHeader("Accept", "*/*");
    EXPECT_NE(HttpRequest::LastError().find("not been opened"), std::string::npos) << c.method << " " << c.url;
  }

  request.Open("GET", "http://a.example/");
  MarkLastError(request);
  request.SetRequestHeader("X-Token", "fine");
  EXPECT_NE(HttpRequest::LastError().find("StatusText"), std::string::npos) << "a good header was refused";
  struct HeaderCase {
    const char* name;
    std::string value;
  };
  const HeaderCase bad_headers[] = {
      {"X-Token", "abc\r\nX-Injected: 1"},
      {"X-Token", "abc\ndef"},
      {"X-Token", std::string("ab\0c", 4)},
      {"Bad Name", "v"},
      {"Bad:Name", "v"},
      {"", "v"},
  };
  for (const HeaderCase& c : bad_headers) {
    MarkLastError(request);
    request.SetRequestHeader(c.name, c.value);
    EXPECT_NE(HttpRequest::LastError().find("SetRequestHeader"), std::string::npos) << c.name;
  }
}

TEST(HttpRequestRefusals, LastErrorBelongsToTheThreadThatFailed) {
  HttpRequest request;
  CreateHttpRequest(request);
  request.Send();  // refused on this thread
  ASSERT_NE(HttpRequest::LastError(), "");
  std::string seen_elsewhere = "unset";
  std::thread([&] { seen_elsewhere = HttpRequest::LastError(); }).join();
  EXPECT_EQ(seen_elsewhere, "");
}

TEST(HttpRequestCopies, CopiesDriveTheSameRequest) {
  HttpRequest original;
  CreateHttpRequest(original);
  original.SetAutoCookies(1);
  original.Open("GET", "http://Shared.example/");
  HttpRequest copy = original;
  EXPECT_EQ(copy.AutomationObject(), original.AutomationObject());
  EXPECT_EQ(copy.Host(), "shared.example");
  EXPECT_EQ(copy.AutoCookies(), 1);
  // Aborting through the copy discards the request that the original opened.
  copy.Abort();
  original.SetRequestHeader("Accept", "*/*");
  EXPECT_NE(HttpRequest::LastError().find("not been opened"), std::string::npos);
}

}  // namespace
}  // namespace qlm
