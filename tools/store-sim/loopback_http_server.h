#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the store simulator: keep-alive,
// optional TLS (OpenSSL), and the request head kept exactly as it arrived.
//
// Why not an HTTP library: the tests must see the client's request headers
// in the order and spelling they were sent, and must be able to answer
// wrongly on purpose (cut a body short, hang up without an answer). Server
// libraries parse the head into a sorted map and always answer in full.
//
// Threads: one thread watches the listening socket and every idle
// connection; a fixed number of worker threads read a request, ask the
// handler and write the answer, one connection at a time each. An idle
// keep-alive connection holds no worker, so any number of clients can keep
// their connections open. The handler is called on worker threads,
// concurrently.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qlm::sim {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// One request as the server received it.
struct RecordedRequest {
  std::uint64_t connection = 0;  // serial number of the connection (1, 2, ...); equal for keep-alive reuse
  bool tls = false;
  std::string method;
  std::string target;   // as on the request line: path and query
  std::string path;     // target before the first "?"
  std::string query;    // target after the first "?" (raw, not decoded); "" when none
  std::string version;  // "HTTP/1.1"
  // In the order received; names spelled as sent; each value as sent after
  // the colon and the blanks that follow it (trailing blanks are kept: the
  // program's Cookie header ends in "; ").
  std::vector<HttpHeader> headers;
  // The request line and header lines byte for byte, through the empty line.
  std::string rawHead;
  std::string body;  // chunked framing removed

  // The first header of that name (ASCII case ignored), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
};

// What the handler wants sent back.
struct PlannedResponse {
  int status = 200;
  std::vector<HttpHeader> headers;  // the server adds Content-Length and, when closing, Connection: close
  std::string body;
  // Misbehaviour on purpose:
  std::chrono::milliseconds delay{0};        // wait this long before answering (cut short by Stop)
  bool dropConnection = false;               // after the delay, close without sending anything
  std::optional<std::size_t> truncateAfter;  // send the head (with the full length) and this many body bytes, then close
  // Not empty: sent instead of the status line and headers, byte for byte
  // (through the empty line), with the body after it as it is; the server
  // adds nothing. For answers no well-behaved server gives.
  std::string rawHead;
  bool holdOpen = false;                     // after answering, stay silent until Stop instead of going on
  // Without a Content-Length: the body (cut by truncateAfter, if given) ends
  // when the connection closes, so the answer looks complete whatever its length.
  bool withoutLength = false;
  // Not 0: after the head, the body goes out one byte at a time with this
  // pause before each (cut short by Stop).
  std::chrono::milliseconds dripInterval{0};
  // "Transfer-Encoding: chunked" with the body (or, when empty, a filler)
  // sent as a chunk over and over, never the last chunk: until the client
  // hangs up or the server stops. With dripInterval, chunks of one byte.
  bool endlessChunked = false;
};

// How reading one request from the front of a connection's bytes ended.
enum class RequestReadOutcome {
  Request,         // a whole request
  Incomplete,      // the bytes ended before the request did
  BadRequest,      // answered 400
  HeadTooLarge,    // answered 431
  BodyTooLarge,    // answered 413
  NotImplemented,  // a transfer coding other than chunked: answered 501
};

struct RequestReadResult {
  RequestReadOutcome outcome = RequestReadOutcome::Incomplete;
  bool keepAlive = false;   // for Request: whether the connection stays open after the answer
  std::size_t consumed = 0;  // for Request: bytes of `bytes` the request took
  std::string interim;      // what the server sent before the answer ("100 Continue")
};

// The server's request parser over bytes in memory, as if they were all that
// a client had sent on a connection: for the fuzz target and tests.
RequestReadResult ReadRequestFromBytes(std::string_view bytes, RecordedRequest& request);

struct LoopbackHttpServerOptions {
  std::uint16_t port = 0;  // 0: any free port
  bool tls = false;
  std::filesystem::path certificateFile;  // PEM, the server's certificate first, then any chain
  std::filesystem::path privateKeyFile;   // PEM
  int workerThreads = 4;                  // at least 1
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<PlannedResponse(const RecordedRequest&)>;

  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();  // Stop()
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Binds 127.0.0.1 and starts the threads. False, with the reason in
  // `error`, when the port is taken or the certificate or key cannot be
  // used; false as well when already running.
  bool Start(const LoopbackHttpServerOptions& options, std::string* error = nullptr);
  // Closes the listener and every connection, cuts delays short and joins
  // all threads. Safe to call more than once; the server can be started again.
  void Stop();

  bool IsRunning() const { return running_; }
  // The bound port; 0 when not running.
  std::uint16_t Port() const { return port_; }

 private:
  struct Connection;

  void ReactorLoop();
  void WorkerLoop();
  // Serves requests on `connection` until it has no more buffered input.
  // True: keep it open and watch it again; false: close it.
  bool Serve(Connection& connection);
  void ReturnIdle(std::unique_ptr<Connection> connection);
  void Wake();

  Handler handler_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  struct SslContextDeleter {
    void operator()(void* ctx) const;
  };
  std::unique_ptr<void, SslContextDeleter> ssl_ctx_;  // SSL_CTX, kept opaque to keep OpenSSL out of the header

  std::thread reactor_;
  std::vector<std::thread> workers_;
  std::uint64_t next_connection_id_ = 1;  // reactor thread only

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable stop_signal_;  // wakes delayed answers on Stop
  std::deque<std::unique_ptr<Connection>> work_;      // readable connections waiting for a worker
  std::vector<std::unique_ptr<Connection>> returned_;  // connections handed back by workers
};

}  // namespace qlm::sim
