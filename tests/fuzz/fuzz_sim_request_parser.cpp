// libFuzzer target: the store simulator's request parser, over the bytes a
// client sends on one connection (pipelined requests are read in turn).
// Checks, for every request read: it takes no more bytes than there are; its
// method and header names are tokens, its version HTTP/1.0 or 1.1, its path
// and query make up its target; its head is the bytes it came from; a body
// with a Content-Length is the bytes at the end of the request; and the
// request written out again in plain form (Content-Length framing) reads back
// with the same method, target, headers and body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "loopback_http_server.h"
#include "support/ascii_text.h"

namespace {

using qlm::fuzz::Check;
using qlm::sim::RecordedRequest;
using qlm::sim::RequestReadOutcome;

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool IsFraming(std::string_view name) {
  return qlm::EqualsIgnoringAsciiCase(name, "Content-Length") || qlm::EqualsIgnoringAsciiCase(name, "Transfer-Encoding");
}

void CheckRequest(std::string_view input, const qlm::sim::RequestReadResult& read, const RecordedRequest& request) {
  Check(read.consumed > 0 && read.consumed <= input.size());
  Check(IsToken(request.method));
  Check(request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
  Check(!request.target.empty() && request.target.find(' ') == std::string::npos);
  const bool hasQuery = request.target.find('?') != std::string::npos;
  Check(request.path + (hasQuery ? "?" + request.query : "") == request.target);
  for (const qlm::sim::HttpHeader& header : request.headers) Check(IsToken(header.name));
  Check(input.substr(0, read.consumed).find(request.rawHead) != std::string_view::npos);
  Check(request.rawHead.ends_with("\n"));
  if (request.Header("Content-Length")) {
    Check(input.substr(0, read.consumed).ends_with(request.body));
  }

  // Written out again in plain form.
  std::string plain = request.method + " " + request.target + " " + request.version + "\r\n";
  for (const qlm::sim::HttpHeader& header : request.headers) {
    if (!IsFraming(header.name)) plain += header.name + ": " + header.value + "\r\n";
  }
  plain += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" + request.body;
  RecordedRequest again;
  const qlm::sim::RequestReadResult reread = qlm::sim::ReadRequestFromBytes(plain, again);
  Check(reread.outcome == RequestReadOutcome::Request && reread.consumed == plain.size());
  Check(again.method == request.method && again.target == request.target && again.body == request.body);
  std::size_t k = 0;
  for (const qlm::sim::HttpHeader& header : request.headers) {
    if (IsFraming(header.name)) continue;
    Check(k < again.headers.size() && again.headers[k] == header);
    ++k;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < 8 && !input.empty(); ++n) {
    RecordedRequest request;
    const qlm::sim::RequestReadResult read = qlm::sim::ReadRequestFromBytes(input, request);
    if (read.outcome != RequestReadOutcome::Request) break;
    CheckRequest(input, read, request);
    input.remove_prefix(read.consumed);
  }
  return 0;
}
