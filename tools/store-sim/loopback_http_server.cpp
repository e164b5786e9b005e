#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "support/ascii_text.h"

namespace qlm::sim {
namespace {

using Clock = std::chrono::steady_clock;

// How long a request may take to arrive once its first bytes are there, and
// how long an answer may take to leave. Generous for loopback; they only
// matter for a client that stalls on purpose.
constexpr auto kIoTimeout = std::chrono::seconds(10);
// Keep-alive connections nobody uses are closed after this.
constexpr auto kIdleTimeout = std::chrono::seconds(30);
// Blocking waits are cut into slices this long so that Stop is seen soon.
constexpr int kPollSliceMs = 100;
// A head over this size is answered with 431 and a body over kMaxBodyBytes with 413. Once the
// reactor holds kMaxIdleConnections idle connections, new ones are accepted and closed at once.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxIdleConnections = 512;

// Accepts the HTTP token character set: letters, digits and the listed punctuation.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// An all-blank value gives an empty view; trailing blanks are kept.
std::string_view TrimLeadingBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// True when the comma-separated header value lists `token` (case ignored).
bool ListHasToken(std::string_view list, std::string_view token) {
  // Example: "keep-alive, Close" with token "close" first tests "keep-alive", then the trimmed
  // "Close", which matches regardless of case.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (EqualsIgnoringAsciiCase(TrimAscii(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Used for the status line and for the text of error bodies; any status not listed gets "Status".
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// ResponseHead writes no Content-Length for these statuses, and Serve sends no body for them.
bool StatusHasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// The end of the request head in `input` (index just past the empty line),
// or npos while it is incomplete. Lines may end in "\r\n" or a bare "\n".
std::size_t HeadEnd(std::string_view input) {
  // Example: for "GET / HTTP/1.1\r\n\r\n" the first '\n' is at 15 and is followed by "\r\n", so 18
  // is returned, which is the full length.
  for (std::size_t pos = input.find('\n'); pos != std::string_view::npos; pos = input.find('\n', pos + 1)) {
    if (pos + 1 < input.size() && input[pos + 1] == '\n') return pos + 2;
    if (pos + 2 < input.size() && input[pos + 1] == '\r' && input[pos + 2] == '\n') return pos + 3;
  }
  return std::string_view::npos;
}

// Only plain decimal digits are accepted: no sign, no blanks, no trailing text. from_chars also
// fails on values that overflow size_t.
std::optional<std::size_t> ParseDecimal(std::string_view text) {
  std::size_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Drains this thread's OpenSSL error queue and joins every message with "; ", so later OpenSSL
// calls start from an empty queue.
std::string OpenSslErrors() {
  std::string out;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!out.empty()) out += "; ";
    out += buffer;
  }
  return out.empty() ? std::string("unknown OpenSSL error") : out;
}

// Resets fd to -1 so a second call does nothing; Stop and the fail path in Start both rely on
// this.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The first header whose name matches wins; later duplicates are ignored.
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const HttpHeader& header : headers) {
    if (EqualsIgnoringAsciiCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

// ssl_ctx_ stores the context as void*, so the deleter casts it back before freeing.
void LoopbackHttpServer::SslContextDeleter::operator()(void* ctx) const { SSL_CTX_free(static_cast<SSL_CTX*>(ctx)); }

// One accepted socket, with its TLS state when the server speaks TLS. TLS
// runs over memory buffers so that every byte on the socket goes through
// RecvRaw/SendRaw: one place for time-outs, no SIGPIPE (MSG_NOSIGNAL), and
// a Stop that is never stuck inside OpenSSL.
struct LoopbackHttpServer::Connection {
  // Non-blocking, because accept4 sets SOCK_NONBLOCK; every wait goes through WaitFor.
  int fd = -1;
  std::uint64_t id = 0;
  SSL* ssl = nullptr;
  BIO* network_in = nullptr;   // bytes from the peer, owned by ssl
  BIO* network_out = nullptr;  // bytes for the peer, owned by ssl
  bool handshaken = false;
  std::string input;  // received plain bytes not yet consumed
  // Reset by WorkerLoop when the connection goes back to the reactor, which drops it after
  // kIdleTimeout of silence.
  Clock::time_point idle_since = Clock::now();
  // Points at the server's stopping_, so waits inside I/O end when Stop runs.
  const std::atomic<bool>* stopping = nullptr;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // SSL_free also releases the two memory BIOs attached by SSL_set_bio, so only the socket needs
  // separate closing.
  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
    CloseFd(fd);
  }

  // Waits until the socket is ready for `events`; false on time-out, Stop or error.
  bool WaitFor(short events, Clock::time_point deadline) const {
    // Each poll lasts at most kPollSliceMs, so a 10 s deadline means up to about 100 polls, with
    // stopping checked between them. Any revents, including POLLERR or POLLHUP, counts as ready
    // and lets the next recv or send report the error.
    while (!stopping->load()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  }

  // Appends what the socket has (at least one byte); false on EOF, error or time-out.
  bool RecvRaw(std::string& out, Clock::time_point deadline) {
    char buffer[16384];
    while (true) {
      // recv is tried first; waiting happens only when the non-blocking socket reports EAGAIN or
      // EWOULDBLOCK.
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      // A return of 0 is the peer's orderly close.
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!WaitFor(POLLIN, deadline)) return false;
    }
  }

  bool SendRaw(std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(POLLOUT, deadline)) return false;
        continue;
      }
      // A send returning 0, or any other errno, ends the write.
      return false;
    }
    return true;
  }

  // Sends whatever TLS has queued for the peer.
  bool FlushTls(Clock::time_point deadline) {
    char buffer[16384];
    // Repeats until network_out is empty, because one handshake step or record can queue more than
    // one buffer.
    while (BIO_ctrl_pending(network_out) > 0) {
      const int n = BIO_read(network_out, buffer, sizeof buffer);
      if (n <= 0) break;
      if (!SendRaw(std::string_view(buffer, static_cast<std::size_t>(n)), deadline)) return false;
    }
    return true;
  }

  // Moves at least one raw socket chunk into network_in. It fails if the read fails or the BIO
  // accepts fewer bytes than given.
  bool FeedTls(Clock::time_point deadline) {
    std::string raw;
    if (!RecvRaw(raw, deadline)) return false;
    return BIO_write(network_in, raw.data(), static_cast<int>(raw.size())) == static_cast<int>(raw.size());
  }

  bool Handshake(Clock::time_point deadline) {
    while (true) {
      // OpenSSL's error queue is per thread and outlives a connection: a
      // refused handshake would otherwise make this worker's next
      // connection fail on a stale error.
      ERR_clear_error();
      const int r = SSL_do_handshake(ssl);
      // Flushing after every step, including failing ones, sends the handshake's next flight or
      // alert before the server waits for input.
      if (!FlushTls(deadline)) return false;
      if (r == 1) return true;
      // Only a need for more input continues; any other result ends the handshake and the
      // connection.
      if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) return false;
      if (!FeedTls(deadline)) return false;
    }
  }

  // Appends at least one more plain byte to `input`; false on EOF, error or time-out.
  bool ReadMore(Clock::time_point deadline) {
    if (ssl == nullptr) return RecvRaw(input, deadline);
    char buffer[16384];
    while (true) {
      ERR_clear_error();
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      // SSL_get_error is read straight after SSL_read, before FlushTls makes other OpenSSL calls.
      const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
      if (!FlushTls(deadline)) return false;
      if (n > 0) {
        input.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      // A close_notify from the peer (zero return) or any other error ends the read with false.
      if (error != SSL_ERROR_WANT_READ) return false;
      if (!FeedTls(deadline)) return false;
    }
  }

  bool Write(std::string_view data, Clock::time_point deadline) {
    if (ssl == nullptr) return SendRaw(data, deadline);
    while (!data.empty()) {
      // A memory BIO takes everything: SSL_write does not stop half-way.
      ERR_clear_error();
      // Pieces are capped at 1 MiB (1 << 20) so the length passed to SSL_write fits in an int.
      const int n = SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
      if (!FlushTls(deadline)) return false;
    }
    return true;
  }

  // Input that can be served without waiting for the socket.
  bool HasBufferedInput() const {
    // Decrypted bytes inside ssl and ciphertext in network_in never make the socket readable. The
    // worker must therefore serve them itself instead of returning the connection to the reactor's
    // poll.
    if (!input.empty()) return true;
    return ssl != nullptr && (SSL_pending(ssl) > 0 || BIO_ctrl_pending(network_in) > 0);
  }

  // An orderly end: TLS close_notify, then the socket.
  void CloseGracefully() {
    // close_notify is sent only after a completed handshake, and gets 500 ms to leave before the
    // socket closes.
    if (ssl != nullptr && handshaken) {
      SSL_shutdown(ssl);
      FlushTls(Clock::now() + std::chrono::milliseconds(500));
    }
    CloseFd(fd);
  }
};

namespace {

enum class ReadOutcome { kRequest, kClosed, kBadRequest, kHeadTooLarge, kBodyTooLarge, kNotImplemented };

// Defaults to a closed, non-persistent outcome.
struct ReadResult {
  ReadOutcome outcome = ReadOutcome::kClosed;
  bool keepAlive = false;
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

// Steps run in order: TLS context, a socket bound to loopback only, listen, reading back the port
// (port 0 takes a free one), the wake pipe, then the threads. fail releases whatever was created
// so far.
bool LoopbackHttpServer::Start(const LoopbackHttpServerOptions& options, std::string* error) {
  if (running_) {
    if (error != nullptr) *error = "the server is already running";
    return false;
  }
  auto fail = [&](std::string message) {
    if (error != nullptr) *error = std::move(message);
    CloseFd(listen_fd_);
    CloseFd(wake_read_fd_);
    CloseFd(wake_write_fd_);
    ssl_ctx_.reset();
    return false;
  };
  if (options.tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) return fail("TLS: " + OpenSslErrors());
    ssl_ctx_.reset(ctx);
    // TLS versions older than 1.2 are refused.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, options.certificateFile.c_str()) != 1) {
      return fail("TLS certificate " + options.certificateFile.string() + ": " + OpenSslErrors());
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, options.privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      return fail("TLS key " + options.privateKeyFile.string() + ": " + OpenSslErrors());
    }
    if (SSL_CTX_check_private_key(ctx) != 1) return fail("TLS key does not match the certificate");
  }

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail("bind 127.0.0.1:" + std::to_string(options.port) + ": " + std::strerror(errno));
  }
  if (::listen(listen_fd_, 128) != 0) return fail(std::string("listen: ") + std::strerror(errno));
  socklen_t length = sizeof address;
  if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail(std::string("getsockname: ") + std::strerror(errno));
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  wake_read_fd_ = pipe_fds[0];
  wake_write_fd_ = pipe_fds[1];

  port_ = ntohs(address.sin_port);
  // stopping_ is cleared before the threads start, so a server can be started again after Stop.
  stopping_ = false;
  running_ = true;
  reactor_ = std::thread([this] { ReactorLoop(); });
  // At least one worker runs even when workerThreads is zero or negative.
  const int workers = std::max(1, options.workerThreads);
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  return true;
}

// stopping_ is set under mutex_ so a worker between checking its wait predicate and sleeping
// cannot miss the notification. Wake ends the reactor's poll, work_ready_ wakes idle workers, and
// stop_signal_ ends delays, drips and holdOpen. The threads are joined before the descriptors they
// use are closed, and clearing work_ and returned_ destroys the connections, closing their
// sockets.
void LoopbackHttpServer::Stop() {
  if (!running_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  work_ready_.notify_all();
  stop_signal_.notify_all();
  if (reactor_.joinable()) reactor_.join();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  work_.clear();
  returned_.clear();
  CloseFd(listen_fd_);
  CloseFd(wake_read_fd_);
  CloseFd(wake_write_fd_);
  ssl_ctx_.reset();
  port_ = 0;
  running_ = false;
}

// One byte makes wake_read_fd_ readable; the reactor drains every byte in one pass.
void LoopbackHttpServer::Wake() {
  const char byte = 1;
  // A full pipe already guarantees a wake-up.
  [[maybe_unused]] ssize_t n = ::write(wake_write_fd_, &byte, 1);
}

// The reactor polls only its own local list, so a returned connection joins it on the next loop
// pass, which Wake triggers at once.
void LoopbackHttpServer::ReturnIdle(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    returned_.push_back(std::move(connection));
  }
  Wake();
}

// fds holds the listening socket at index 0, the wake pipe at 1, and idle[i] at i + 2. The 1000 ms
// poll limit lets idle time-outs and stopping_ be checked even with no traffic.
void LoopbackHttpServer::ReactorLoop() {
  std::vector<std::unique_ptr<Connection>> idle;
  std::vector<pollfd> fds;
  while (!stopping_) {
    {
      std::lock_guard lock(mutex_);
      for (auto& connection : returned_) idle.push_back(std::move(connection));
      returned_.clear();
    }
    fds.clear();
    fds.push_back({listen_fd_, POLLIN, 0});
    fds.push_back({wake_read_fd_, POLLIN, 0});
    for (const auto& connection : idle) fds.push_back({connection->fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), 1000);
    if (stopping_) break;
    // A poll error other than EINTR ends the reactor loop.
    if (ready < 0 && errno != EINTR) break;

    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(wake_read_fd_, drain, sizeof drain) > 0) {
      }
    }
    // Readable (or closed) idle connections go to the workers.
    std::vector<std::unique_ptr<Connection>> still_idle;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < idle.size(); ++i) {
      // Data, hang-up and error all go to a worker, whose read then meets the EOF or error and
      // drops the connection.
      if (fds[i + 2].revents != 0) {
        {
          std::lock_guard lock(mutex_);
          work_.push_back(std::move(idle[i]));
        }
        work_ready_.notify_one();
      } else if (now - idle[i]->idle_since < kIdleTimeout) {
        still_idle.push_back(std::move(idle[i]));
      }
    }
    idle.swap(still_idle);

    if (fds[0].revents != 0) {
      while (true) {
        // The listening socket is non-blocking, so this accepts every pending connection until
        // accept4 fails with EAGAIN.
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->id = next_connection_id_++;
        connection->stopping = &stopping_;
        // The Connection is built before this check so that its destructor closes the refused
        // socket.
        if (idle.size() >= kMaxIdleConnections) continue;  // refused: closed by the destructor
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (ssl_ctx_) {
          connection->ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_.get()));
          connection->network_in = BIO_new(BIO_s_mem());
          connection->network_out = BIO_new(BIO_s_mem());
          // Until SSL_set_bio runs, the BIOs are not owned by ssl and are freed here; an ssl
          // already created is freed by the destructor with the socket.
          if (connection->ssl == nullptr || connection->network_in == nullptr || connection->network_out == nullptr) {
            BIO_free(connection->network_in);
            BIO_free(connection->network_out);
            continue;
          }
          SSL_set_bio(connection->ssl, connection->network_in, connection->network_out);
          // The server side of the handshake, which Serve runs on the connection's first turn with
          // a worker.
          SSL_set_accept_state(connection->ssl);
        }
        idle.push_back(std::move(connection));
      }
    }
  }
}

// Takes connections from the front of work_ in order. When Serve returns true, the connection goes
// back to the reactor for its next request; otherwise it is destroyed at the end of the iteration,
// which closes it.
void LoopbackHttpServer::WorkerLoop() {
  while (true) {
    std::unique_ptr<Connection> connection;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (stopping_) return;
      connection = std::move(work_.front());
      work_.pop_front();
    }
    if (Serve(*connection) && !stopping_) {
      connection->idle_since = Clock::now();
      ReturnIdle(std::move(connection));
    }
  }
}

namespace {

// Reads one request from the front of connection.input (reading more as
// needed) into `request` and removes it from the input.
template <typename ConnectionT>
ReadResult ReadRequest(ConnectionT& c, RecordedRequest& request, const std::atomic<bool>& stopping) {
  // One deadline covers the whole request: head and body must both arrive within kIoTimeout of
  // this call.
  const auto deadline = Clock::now() + kIoTimeout;
  ReadResult result;

  // Empty lines before a request line are allowed and skipped.
  std::size_t head_end = std::string::npos;
  while (true) {
    while (!c.input.empty() && (c.input.front() == '\r' || c.input.front() == '\n')) c.input.erase(0, 1);
    head_end = HeadEnd(c.input);
    if (head_end != std::string::npos) break;
    // The size is checked before each read, so the buffer can exceed the limit by at most one
    // received chunk.
    if (c.input.size() > kMaxHeadBytes) return {ReadOutcome::kHeadTooLarge, false};
    if (stopping || !c.ReadMore(deadline)) return {ReadOutcome::kClosed, false};
  }
  // A complete head that arrived in one large read can still exceed the limit.
  if (head_end > kMaxHeadBytes) return {ReadOutcome::kHeadTooLarge, false};

  request.rawHead = c.input.substr(0, head_end);
  c.input.erase(0, head_end);

  std::vector<std::string_view> lines;
  std::string_view head = request.rawHead;
  // The head always ends with an empty line, which stops the split; everything before it becomes a
  // line without its CR.
  while (!head.empty()) {
    const std::size_t newline = head.find('\n');
    std::string_view line = head.substr(0, newline);
    head.remove_prefix(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    lines.push_back(line);
  }
  if (lines.empty()) return {ReadOutcome::kBadRequest, false};

  // Request line: method SP target SP version.
  const std::string_view request_line = lines[0];
  // The target lies between the first and last spaces. Example: "GET /a?b=1 HTTP/1.1" gives "GET",
  // "/a?b=1" and "HTTP/1.1", while three spaces leave a space in the target, which is rejected
  // below.
  const std::size_t first_space = request_line.find(' ');
  const std::size_t last_space = request_line.rfind(' ');
  if (first_space == std::string_view::npos || last_space == first_space) return {ReadOutcome::kBadRequest, false};
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, last_space - first_space - 1);
  request.version = request_line.substr(last_space + 1);
  if (!IsToken(request.method) || request.target.empty() || request.target.find(' ') != std::string::npos ||
      (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")) {
    return {ReadOutcome::kBadRequest, false};
  }
  // For "/a?b=1" path is "/a" and query is "b=1"; without '?' the path is the whole target and the
  // query is empty.
  const std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    // A folded continuation line or a name with blanks is not allowed in HTTP/1.1.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return {ReadOutcome::kBadRequest, false};
    // Names keep their case, and values lose only leading blanks; order and duplicates are
    // preserved.
    request.headers.push_back({std::string(line.substr(0, colon)), std::string(TrimLeadingBlanks(line.substr(colon + 1)))});
  }

  const bool http11 = request.version == "HTTP/1.1";
  const std::optional<std::string> connection_header = request.Header("Connection");
  // HTTP/1.1 stays open unless Connection lists close; HTTP/1.0 stays open only when it lists
  // keep-alive.
  result.keepAlive = http11 ? !(connection_header && ListHasToken(*connection_header, "close"))
                            : (connection_header && ListHasToken(*connection_header, "keep-alive"));

  // Body: chunked, a Content-Length, or none.
  const std::optional<std::string> transfer_encoding = request.Header("Transfer-Encoding");
  std::optional<std::size_t> content_length;
  // Every Content-Length must parse and agree: two headers of "5" pass, while "5" and "6" give
  // 400.
  for (const HttpHeader& header : request.headers) {
    if (!EqualsIgnoringAsciiCase(header.name, "Content-Length")) continue;
    const std::optional<std::size_t> value = ParseDecimal(TrimAscii(header.value));
    if (!value || (content_length && *content_length != *value)) return {ReadOutcome::kBadRequest, false};
    content_length = value;
  }
  if (transfer_encoding && content_length) return {ReadOutcome::kBadRequest, false};
  const bool expects_body = transfer_encoding || (content_length && *content_length > 0);
  if (expects_body) {
    const std::optional<std::string> expect = request.Header("Expect");
    // 100 Continue goes out only when no body bytes are buffered yet; in ReadRequestFromBytes it
    // ends up in interim.
    if (expect && EqualsIgnoringAsciiCase(TrimAscii(*expect), "100-continue") && c.input.empty()) {
      if (!c.Write("HTTP/1.1 100 Continue\r\n\r\n", deadline)) return {ReadOutcome::kClosed, false};
    }
  }

  if (transfer_encoding) {
    std::string_view codings = *transfer_encoding;
    // Only the last listed coding is checked: "gzip, chunked" is de-chunked, and the body keeps
    // its gzip coding. A last coding other than chunked gives 501.
    const std::size_t comma = codings.rfind(',');
    if (!EqualsIgnoringAsciiCase(TrimAscii(comma == std::string_view::npos ? codings : codings.substr(comma + 1)),
                            "chunked")) {
      return {ReadOutcome::kNotImplemented, false};
    }
    while (true) {
      std::size_t line_end;
      while ((line_end = c.input.find('\n')) == std::string::npos) {
        // A chunk-size line longer than 1024 bytes without a newline is rejected.
        if (c.input.size() > 1024) return {ReadOutcome::kBadRequest, false};
        if (!c.ReadMore(deadline)) return {ReadOutcome::kClosed, false};
      }
      std::string_view size_line = std::string_view(c.input).substr(0, line_end);
      if (!size_line.empty() && size_line.back() == '\r') size_line.remove_suffix(1);
      size_line = TrimAscii(size_line.substr(0, size_line.find(';')));
      std::size_t size = 0;
      // The size is hexadecimal and any extension after ';' is dropped, so "1a;name=x" reads as 26
      // bytes.
      auto [end, ec] = std::from_chars(size_line.data(), size_line.data() + size_line.size(), size, 16);
      if (size_line.empty() || ec != std::errc() || end != size_line.data() + size_line.size()) {
        return {ReadOutcome::kBadRequest, false};
      }
      c.input.erase(0, line_end + 1);
      if (size == 0) break;
      // Written so that no sum can wrap: a size near 2^64 is "too large", not small.
      if (size > kMaxBodyBytes - request.body.size()) return {ReadOutcome::kBodyTooLarge, false};
      // Waiting for size + 2 bytes ensures the indexes size and size + 1, read below for the line
      // ending, both exist.
      while (c.input.size() < size + 2) {
        if (!c.ReadMore(deadline)) return {ReadOutcome::kClosed, false};
      }
      request.body.append(c.input, 0, size);
      std::size_t skip = size;
      if (c.input[skip] == '\r') ++skip;
      if (c.input[skip] != '\n') return {ReadOutcome::kBadRequest, false};
      c.input.erase(0, skip + 1);
    }
    // Trailer lines up to the empty line are read and dropped.
    while (true) {
      std::size_t line_end;
      while ((line_end = c.input.find('\n')) == std::string::npos) {
        if (c.input.size() > kMaxHeadBytes) return {ReadOutcome::kBadRequest, false};
        if (!c.ReadMore(deadline)) return {ReadOutcome::kClosed, false};
      }
      // Trailers end at an empty line, either "\n" or "\r\n".
      const bool empty_line = line_end == 0 || (line_end == 1 && c.input[0] == '\r');
      c.input.erase(0, line_end + 1);
      if (empty_line) break;
    }
  } else if (content_length) {
    if (*content_length > kMaxBodyBytes) return {ReadOutcome::kBodyTooLarge, false};
    while (c.input.size() < *content_length) {
      if (!c.ReadMore(deadline)) return {ReadOutcome::kClosed, false};
    }
    request.body = c.input.substr(0, *content_length);
    c.input.erase(0, *content_length);
  }
  // Bytes after this request stay in c.input, so pipelined requests are read on the next call.
  result.outcome = ReadOutcome::kRequest;
  return result;
}

// A connection whose bytes are all in memory already.
struct MemoryConnection {
  // ReadMore always fails, so a request needing more bytes ends as kClosed, reported as
  // Incomplete. Write collects interim output such as 100 Continue.
  std::string input;
  std::string written;
  bool ReadMore(Clock::time_point) { return false; }
  bool Write(std::string_view data, Clock::time_point) {
    written.append(data);
    return true;
  }
};

// How the end of a body is told: by its length, by chunked framing or by
// closing the connection.
enum class Framing { kLength, kChunked, kClose };

// The caller's headers are written as given. Content-Length is added only for length framing and
// statuses that may carry a body, and close_after or kClose framing adds "Connection: close".
std::string ResponseHead(int status, const std::vector<HttpHeader>& headers, std::size_t body_length,
                         bool close_after, Framing framing = Framing::kLength) {
  std::string head = "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += ReasonPhrase(status);
  head += "\r\n";
  for (const HttpHeader& header : headers) {
    head += header.name;
    head += ": ";
    head += header.value;
    head += "\r\n";
  }
  if (framing == Framing::kChunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (framing == Framing::kLength && !StatusHasNoBody(status)) {
    head += "Content-Length: " + std::to_string(body_length) + "\r\n";
  }
  if (close_after || framing == Framing::kClose) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace

// consumed covers only the first request, so with two pipelined requests it stops where the second
// begins.
RequestReadResult ReadRequestFromBytes(std::string_view bytes, RecordedRequest& request) {
  MemoryConnection connection;
  connection.input.assign(bytes);
  const std::atomic<bool> stopping{false};
  const ReadResult read = ReadRequest(connection, request, stopping);
  RequestReadResult result;
  result.keepAlive = read.keepAlive;
  result.interim = std::move(connection.written);
  switch (read.outcome) {
    case ReadOutcome::kRequest:
      result.outcome = RequestReadOutcome::Request;
      result.consumed = bytes.size() - connection.input.size();
      break;
    case ReadOutcome::kClosed: result.outcome = RequestReadOutcome::Incomplete; break;
    case ReadOutcome::kBadRequest: result.outcome = RequestReadOutcome::BadRequest; break;
    case ReadOutcome::kHeadTooLarge: result.outcome = RequestReadOutcome::HeadTooLarge; break;
    case ReadOutcome::kBodyTooLarge: result.outcome = RequestReadOutcome::BodyTooLarge; break;
    case ReadOutcome::kNotImplemented: result.outcome = RequestReadOutcome::NotImplemented; break;
  }
  return result;
}

// Returns true when the connection should wait idle in the reactor for more input, and false when
// it is to be destroyed. The TLS handshake runs once, on the connection's first turn.
bool LoopbackHttpServer::Serve(Connection& connection) {
  if (connection.ssl != nullptr && !connection.handshaken) {
    if (!connection.Handshake(Clock::now() + kIoTimeout)) return false;
    connection.handshaken = true;
    // The request usually follows; when it is not here yet, wait for it idle.
    if (!connection.HasBufferedInput()) return true;
  }
  // Loops while complete or partial requests are already buffered, so pipelined requests are
  // answered in order without going back to poll.
  while (!stopping_) {
    RecordedRequest request;
    request.connection = connection.id;
    request.tls = connection.ssl != nullptr;
    const ReadResult read = ReadRequest(connection, request, stopping_);
    // The answer gets its own kIoTimeout, separate from the time spent reading the request.
    const auto deadline = Clock::now() + kIoTimeout;
    switch (read.outcome) {
      case ReadOutcome::kClosed:
        return false;
      case ReadOutcome::kBadRequest:
      case ReadOutcome::kHeadTooLarge:
      case ReadOutcome::kBodyTooLarge:
      case ReadOutcome::kNotImplemented: {
        // Every read error gets a plain-text reply naming its status, with "Connection: close",
        // and the connection then ends.
        const int status = read.outcome == ReadOutcome::kBadRequest     ? 400
                           : read.outcome == ReadOutcome::kHeadTooLarge ? 431
                           : read.outcome == ReadOutcome::kBodyTooLarge ? 413
                                                                         : 501;
        const std::string body(ReasonPhrase(status));
        connection.Write(ResponseHead(status, {{"Content-Type", "text/plain"}}, body.size(), true) + body, deadline);
        connection.CloseGracefully();
        return false;
      }
      case ReadOutcome::kRequest:
        break;
    }

    PlannedResponse response;
    try {
      // An exception thrown by the handler becomes a 500 whose body is its message.
      response = handler_(request);
    } catch (const std::exception& e) {
      response = PlannedResponse{};
      response.status = 500;
      response.headers = {{"Content-Type", "text/plain"}};
      response.body = e.what();
    }

    if (response.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      // The delay waits on stop_signal_, so Stop ends it early, after which nothing is sent.
      stop_signal_.wait_for(lock, response.delay, [this] { return stopping_.load(); });
    }
    // dropConnection closes the connection without writing any response.
    if (stopping_ || response.dropConnection) return false;

    const bool head_only = request.method == "HEAD" || StatusHasNoBody(response.status);
    // Example: a 100-byte body with truncateAfter 40 sends 40 bytes under "Content-Length: 100",
    // then closes without close_notify.
    const bool truncated = response.truncateAfter && !head_only && *response.truncateAfter < response.body.size();
    const bool close_after = !read.keepAlive;
    // endlessChunked takes precedence over withoutLength.
    const Framing framing = response.endlessChunked  ? Framing::kChunked
                            : response.withoutLength ? Framing::kClose
                                                     : Framing::kLength;
    // A non-empty rawHead is sent verbatim in place of the generated head, so its framing headers
    // are entirely the handler's.
    std::string bytes = response.rawHead.empty()
                            ? ResponseHead(response.status, response.headers, response.body.size(), close_after, framing)
                            : response.rawHead;
    const std::string_view body =
        std::string_view(response.body).substr(0, truncated ? *response.truncateAfter : response.body.size());
    // Pauses of a slow answer end at once when the server stops.
    const auto pause = [this](std::chrono::milliseconds interval) {
      std::unique_lock lock(mutex_);
      return !stop_signal_.wait_for(lock, interval, [this] { return stopping_.load(); });
    };
    if (response.endlessChunked && !head_only) {
      if (!connection.Write(bytes, Clock::now() + kIoTimeout)) return false;
      const std::string filler = body.empty() ? std::string(4096, 'x') : std::string(body);
      const bool drip = response.dripInterval.count() > 0;
      for (std::size_t at = 0; !stopping_;) {
        if (drip && !pause(response.dripInterval)) return false;
        // When dripping, each chunk is one byte taken in turn from filler: "ab" gives chunks a, b,
        // a, and so on. The stream never ends with a zero chunk; it stops only at Stop or a failed
        // write.
        const std::string_view piece = drip ? std::string_view(filler).substr(at++ % filler.size(), 1) : filler;
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        if (!connection.Write(std::string(size) + std::string(piece) + "\r\n", Clock::now() + kIoTimeout)) {
          return false;  // the client gave up
        }
      }
      return false;
    }
    // A drip-fed plain body sends the head at once, then one byte per interval.
    if (response.dripInterval.count() > 0 && !head_only) {
      if (!connection.Write(bytes, Clock::now() + kIoTimeout)) return false;
      for (const char byte : body) {
        if (!pause(response.dripInterval)) return false;
        if (!connection.Write(std::string_view(&byte, 1), Clock::now() + kIoTimeout)) return false;
      }
    } else {
      // With a rawHead the body is appended even for HEAD requests and no-body statuses.
      if (!head_only || !response.rawHead.empty()) bytes.append(body);
      if (!connection.Write(bytes, Clock::now() + kIoTimeout)) return false;
    }
    // With kClose framing the close marks the end of the body; a handler-supplied rawHead skips
    // this and falls through to the usual handling below.
    if (framing == Framing::kClose && response.rawHead.empty()) {
      connection.CloseGracefully();  // the close is the end of the body
      return false;
    }
    // holdOpen keeps the connection without reading further requests until Stop.
    if (response.holdOpen) {
      std::unique_lock lock(mutex_);
      stop_signal_.wait(lock, [this] { return stopping_.load(); });
      return false;
    }
    if (truncated) return false;  // plain close, no TLS close_notify: the answer was cut off
    if (close_after) {
      connection.CloseGracefully();
      return false;
    }
    // Requests already buffered are served in this loop; otherwise the connection returns to the
    // reactor to wait.
    if (!connection.HasBufferedInput()) return true;
  }
  return false;
}

}  // namespace qlm::sim
