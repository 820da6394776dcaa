/*
 * Runs a loopback HTTP/1.1 server inside the test process. The constructor binds a kernel-chosen
 * port and starts an accept thread. That thread gives each socket its own thread, which may do a
 * TLS handshake and then reads request heads, logs them and answers them from per-target content
 * and Reply settings. One mutex guards every map, the log and stopping_, and the single condition
 * variable changed_ wakes held answers, delays, hangs, wait_answered and shutdown alike. The
 * destructor sets stopping_, wakes the accept thread through a pipe, and shuts every socket down
 * before it joins the threads.
 */
#include "testing/chunk_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tessavane::testing {

// One accepted socket. It is shared between its serving thread and connections_, so it lives until
// the server is destroyed.
struct ChunkServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  // Kept across read_request calls, so a second request that arrives with the first is not lost.
  std::string pending;  // bytes read past the last request head

  // The SSL object is freed before the descriptor it reads from is closed.
  ~Connection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Returns the byte count, or -1 for both end of stream and error, which callers treat as a
  // single stop signal.
  long read_some(char* data, std::size_t size) {
    if (ssl) {
      int n = SSL_read(ssl, data, static_cast<int>(size));
      return n > 0 ? n : -1;
    }
    for (;;) {
      ssize_t n = ::recv(fd, data, size, 0);
      // A signal that cuts recv short is retried rather than taken as the end.
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? n : -1;
    }
  }

  // Loops because send and SSL_write may take fewer bytes than offered; a zero or negative result
  // ends with false.
  bool write_all(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      long n;
      if (ssl) {
        // Each TLS write is capped at 1 MiB so the count fits SSL_write's int parameter.
        n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
      } else {
        // MSG_NOSIGNAL makes a vanished peer an error return instead of SIGPIPE.
        n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool write_text(const std::string& text) {
    return write_all(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  // Unblocks a reader or writer on another thread.
  void interrupt() const { ::shutdown(fd, SHUT_RDWR); }
};

namespace {

std::string lower(std::string text) {
  // Bytes go through unsigned char so values above 127 are valid input to tolower.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Trims spaces and tabs, and also a trailing carriage return: "  gzip \r" gives "gzip", and an
// all-blank value gives "".
std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Unlisted codes still get a reason phrase, the word "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Reads one request head; false at end of stream or for bytes that are no HTTP request.
bool read_request(ChunkServer::Connection& connection, LoggedRequest& request) {
  // The buffer is the connection's own, so bytes after this head stay for the next call.
  std::string& buffer = connection.pending;
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    char chunk[4096];
    long n = connection.read_some(chunk, sizeof chunk);
    // The stream ended or failed before a full head arrived.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    // No request starts so (a TLS hello sent to the plain port, say): hang up rather than wait
    // for a head that never comes.
    if (!std::isupper(static_cast<unsigned char>(buffer.front()))) return false;
  }
  std::string head = buffer.substr(0, end);
  // The head and its four-byte blank line leave the buffer together.
  buffer.erase(0, end + 4);
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  auto first_space = request_line.find(' ');
  // "GET /c/1 HTTP/1.1" gives method "GET" and target "/c/1".
  auto second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  // Header lines start after the request line; a head without CRLF has no headers.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    auto colon = line.find(':');
    // Lines without a colon are skipped, and a repeated name keeps its last value.
    if (colon != std::string::npos) request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
    pos = next + 2;
  }
  return true;
}
}  // namespace

// Port 0, left by address{}, lets the kernel pick a free port, which getsockname reads back. The
// socket is closed without ever listening.
std::string refusing_base_url() {
  // A port is taken and given back: nothing listens on it afterwards.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind on loopback");
  }
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Empty TlsFiles means plain HTTP.
ChunkServer::ChunkServer() : ChunkServer(TlsFiles{}) {}

ChunkServer::ChunkServer(TlsFiles tls) {
  // OpenSSL writes to the socket without MSG_NOSIGNAL: a client that hangs up mid-handshake must
  // not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  // TLS is on only when a certificate chain is given, and the private key must then load too.
  if (!tls.certificate_chain.empty()) {
    tls_ = true;
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, tls.certificate_chain.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls.private_key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("cannot load the test server's certificate");
    }
    tls_context_ = context;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads the choice into port_.
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // One byte written here ends the accept thread's poll.
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Started last, so listen_fd_, port_ and the pipe are set before the thread reads them.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

// The order matters: stop flag, wake-ups, accept join, socket shutdowns, connection joins, then
// closing descriptors that the threads no longer use.
ChunkServer::~ChunkServer() {
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // accept_loop checks stopping_ under the same lock before it adds a connection, so this copy
    // misses none.
    connections = connections_;
  }
  // Wakes answers that wait on a hold, a delay or a hang so they return false.
  changed_.notify_all();
  char byte = 0;
  (void)!::write(wake_pipe_[1], &byte, 1);
  // Joined before connection_threads_ is walked, because only the accept thread appends to it.
  accept_thread_.join();
  // shutdown unblocks reads and writes on the connection threads while their descriptors stay
  // valid.
  for (auto& connection : connections) connection->interrupt();
  for (auto& thread : connection_threads_) thread.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
  if (tls_context_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

std::string ChunkServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Replaces any earlier content for the target; shared pieces let many targets serve the same bytes
// without copies.
void ChunkServer::serve(const std::string& target, std::vector<std::shared_ptr<const Bytes>> pieces) {
  std::lock_guard<std::mutex> lock(mutex_);
  content_[target] = std::move(pieces);
}

void ChunkServer::serve(const std::string& target, Bytes body) {
  serve(target, std::vector<std::shared_ptr<const Bytes>>{std::make_shared<const Bytes>(std::move(body))});
}

// Read at the start of each answer, so a change affects only requests that have not reached that
// point.
void ChunkServer::set_reply(const std::string& target, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[target] = reply;
}

// Only answers that have not yet passed their wait in answer() are held.
void ChunkServer::hold(const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_[target] = true;
}

void ChunkServer::release(const std::string& target) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[target] = false;
  }
  // Notified after unlocking so woken answers can take the mutex at once.
  changed_.notify_all();
}

std::vector<LoggedRequest> ChunkServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// Requests are logged before they are answered, so held, hung and dropped ones count too.
std::size_t ChunkServer::request_count(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const LoggedRequest& r) { return r.target == target; }));
}

// connections_ is never pruned, so the count never shrinks.
std::size_t ChunkServer::connection_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

bool ChunkServer::wait_answered(const std::string& target, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // answered_ counts only complete answers; operator[] starts an unseen target at zero.
  return changed_.wait_for(lock, timeout, [&] { return answered_[target] >= count; });
}

void ChunkServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // A failed poll, such as one cut short by a signal, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // Any event on the wake pipe ends the loop, even with connections still waiting.
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    // When stopping, the new connection's last pointer drops here and its descriptor closes.
    if (stopping_) return;
    connections_.push_back(connection);
    connection_threads_.emplace_back([this, connection] { serve_connection(connection); });
  }
}

void ChunkServer::serve_connection(std::shared_ptr<Connection> connection) {
  // The handshake runs on the connection's own thread, so a slow client does not block accepts.
  if (tls_) {
    connection->ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_));
    SSL_set_fd(connection->ssl, connection->fd);
    if (SSL_accept(connection->ssl) != 1) {
      // Clears this thread's OpenSSL error queue so stale errors do not show up in later calls.
      ERR_clear_error();
      connection->interrupt();
      return;
    }
  }
  LoggedRequest request;
  while (read_request(*connection, request)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Logged before answering, so the log holds requests that are never answered.
      log_.push_back(request);
    }
    if (!answer(*connection, request)) break;
    // Reset because read_request only adds headers, and older ones would otherwise remain.
    request = LoggedRequest{};
  }
  if (connection->ssl) ERR_clear_error();
  // Shuts the socket down; the descriptor closes only when the server drops its pointer.
  connection->interrupt();
}

bool ChunkServer::answer(Connection& connection, const LoggedRequest& request) {
  Reply reply;
  std::vector<std::shared_ptr<const Bytes>> pieces;
  bool found = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // operator[] records unseen targets as not held, so they pass at once.
    changed_.wait(lock, [&] { return stopping_ || !held_[request.target]; });
    if (stopping_) return false;
    // A target with no Reply set gets status 200, no delay and no fault.
    if (auto it = replies_.find(request.target); it != replies_.end()) reply = it->second;
    if (auto it = content_.find(request.target); it != content_.end()) {
      pieces = it->second;
      found = true;
    }
  }
  // The delay waits on changed_, so stopping cuts it short and closes the connection.
  if (reply.delay.count() > 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, reply.delay, [&] { return stopping_; })) return false;
  }
  // Keeps the connection open without answering until the destructor runs, then returns false so
  // it closes.
  auto wait_for_stop = [&] {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_; });
    return false;
  };
  if (reply.fault == Fault::kDrop) return false;
  if (reply.fault == Fault::kHang) return wait_for_stop();

  int status = reply.status;
  // Only 200 falls back to 404 when there is no content; any other status is sent as set.
  if (status == 200 && !found) status = 404;
  std::size_t length = 0;
  // Only 2xx replies carry the content; every other reply has the body "no" of length 2.
  if (status >= 200 && status <= 299) {
    for (auto& piece : pieces) length += piece->size();
  } else {
    pieces = {std::make_shared<const Bytes>(Bytes{'n', 'o'})};
    length = 2;
  }
  // Status 302 with location "/x" gives "HTTP/1.1 302 Found", Content-Length 2, then "Location:
  // /x".
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                     "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
                     (reply.location.empty() ? "" : "\r\nLocation: " + reply.location) + "\r\n\r\n";
  if (!connection.write_text(head)) return false;

  std::size_t limit = length;
  // Content-Length still announces the full length: with pieces of 3 and 7 bytes, 5 are sent, all
  // 3 from the first piece and 2 from the second.
  if (reply.fault == Fault::kCutShort || reply.fault == Fault::kHangInBody) limit = length / 2;
  std::size_t sent = 0;
  for (auto& piece : pieces) {
    std::size_t take = std::min(piece->size(), limit - sent);
    if (take > 0 && !connection.write_all(piece->data(), take)) return false;
    sent += take;
    // Stopping at the limit also keeps limit - sent from going below zero.
    if (sent == limit) break;
  }
  if (reply.fault == Fault::kCutShort) return false;
  if (reply.fault == Fault::kHangInBody) return wait_for_stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cut-short and hanging bodies have already returned, so only complete answers reach this
    // count.
    ++answered_[request.target];
  }
  changed_.notify_all();
  // true keeps the connection open for its next request.
  return true;
}

}  // namespace tessavane::testing
