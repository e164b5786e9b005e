// The simulator's request parser over bytes in memory: what it answers for
// the framings a client may send, and that a chunk size near 2^64 is a body
// too large rather than a sum that wraps round into a read past the input.
#include <gtest/gtest.h>

#include <string>

#include "loopback_http_server.h"

namespace qlm::sim {
namespace {

TEST(LoopbackRequestParser, OutcomesOfFramings) {
  struct Case {
    const char* what;
    std::string bytes;
    RequestReadOutcome outcome;
    std::string body;
  };
  // The chunk size fffffffffffffffe is 2^64 - 2, so with the earlier chunk of 2 the 64-bit sum
  // wraps to 0, and the case expects BodyTooLarge rather than a small total. ffffffffffffffff
  // alone is also too large, while 10000000000000000 has 17 hex digits, does not fit in 64 bits,
  // and so is BadRequest. With Content-Length 3, only "abc" of "abcdef" becomes the body.
  const Case cases[] = {
      {"plain GET", "GET /a?b=1 HTTP/1.1\r\nHost: h\r\n\r\n", RequestReadOutcome::Request, ""},
      {"length", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", RequestReadOutcome::Request, "abc"},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1;x\r\nc\r\n0\r\n\r\n",
       RequestReadOutcome::Request, "abc"},
      {"chunk size wraps the sum",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nfffffffffffffffe\r\nxx\r\n0\r\n\r\n",
       RequestReadOutcome::BodyTooLarge, ""},
      {"chunk size of 2^64 - 1", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n",
       RequestReadOutcome::BodyTooLarge, ""},
      {"chunk size beyond 2^64", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
       RequestReadOutcome::BadRequest, ""},
      {"body cut short", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", RequestReadOutcome::Incomplete, ""},
      {"head cut short", "GET / HTTP/1.1\r\nHost: h\r\n", RequestReadOutcome::Incomplete, ""},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       RequestReadOutcome::BadRequest, ""},
      {"other coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", RequestReadOutcome::NotImplemented, ""},
  };
  for (const Case& c : cases) {
    // Labels any failed expectation with the case name, since every case shares the same checks.
    SCOPED_TRACE(c.what);
    RecordedRequest request;
    const RequestReadResult read = ReadRequestFromBytes(c.bytes, request);
    EXPECT_EQ(read.outcome, c.outcome);
    // The body is compared only for a parsed request; other outcomes have no expected body.
    if (c.outcome == RequestReadOutcome::Request) {
      EXPECT_EQ(request.body, c.body);
    }
  }
}

// Two requests arrive in one buffer. The HTTP/1.1 one with no Connection header is expected to
// keep the connection alive, and the HTTP/1.0 one is not.
TEST(LoopbackRequestParser, PipelinedRequestsAreReadInTurn) {
  const std::string bytes = "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.0\r\n\r\n";
  RecordedRequest first;
  const RequestReadResult one = ReadRequestFromBytes(bytes, first);
  ASSERT_EQ(one.outcome, RequestReadOutcome::Request);
  EXPECT_TRUE(one.keepAlive);
  EXPECT_EQ(first.path, "/a");
  RecordedRequest second;
  // The second read starts right after the bytes the first one consumed. Together the two counts
  // must cover the whole buffer, so neither read took bytes from the other request.
  const RequestReadResult two = ReadRequestFromBytes(std::string_view(bytes).substr(one.consumed), second);
  ASSERT_EQ(two.outcome, RequestReadOutcome::Request);
  EXPECT_FALSE(two.keepAlive);
  EXPECT_EQ(second.path, "/b");
  EXPECT_EQ(one.consumed + two.consumed, bytes.size());
}

}  // namespace
}  // namespace qlm::sim
