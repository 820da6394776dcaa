#pragma once
// A loopback HTTP(S) server for chunk downloads, in-process. Each path can be answered normally,
// late, held until the test releases it, with any status, with a body cut short, never, or by
// dropping the connection. Every request is logged.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessavane::testing {

using Bytes = std::vector<std::uint8_t>;

enum class Fault {
  kNone,
  kCutShort,    // announces the whole body, sends half of it, closes
  kHang,        // reads the request and never answers
  kHangInBody,  // sends the head and half of the body, then nothing more
  kDrop,        // closes the connection without an answer
};

struct Reply {
  int status = 200;
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::kNone;
  std::string location;  // sent as the header Location when not empty
};

struct LoggedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct TlsFiles {
  std::string certificate_chain;  // PEM
  std::string private_key;        // PEM
};

// "http://127.0.0.1:<port>" of a loopback port that nothing listens on: a connection is refused.
std::string refusing_base_url();

class ChunkServer {
 public:
  ChunkServer();
  explicit ChunkServer(TlsFiles tls);
  ~ChunkServer();
  ChunkServer(const ChunkServer&) = delete;
  ChunkServer& operator=(const ChunkServer&) = delete;

  // "http://127.0.0.1:<port>" (or https).
  std::string base_url() const;

  // The body served at `target`, as pieces sent one after another (so that large bodies can
  // share their bytes). Targets without content answer 404.
  void serve(const std::string& target, std::vector<std::shared_ptr<const Bytes>> pieces);
  void serve(const std::string& target, Bytes body);
  void set_reply(const std::string& target, Reply reply);

  // A held target is answered only after release() (or when the server stops).
  void hold(const std::string& target);
  void release(const std::string& target);

  std::vector<LoggedRequest> requests() const;
  std::size_t request_count(const std::string& target) const;
  // Connections accepted so far.
  std::size_t connection_count() const;
  // Waits until `target` was answered in full `count` times; false on time-out.
  bool wait_answered(const std::string& target, std::size_t count, std::chrono::milliseconds timeout);

  struct Connection;

 private:
  void accept_loop();
  void serve_connection(std::shared_ptr<Connection> connection);
  bool answer(Connection& connection, const LoggedRequest& request);

  bool tls_ = false;
  void* tls_context_ = nullptr;  // SSL_CTX*
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::vector<std::shared_ptr<const Bytes>>> content_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, bool> held_;
  std::map<std::string, std::size_t> answered_;
  std::vector<LoggedRequest> log_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> connection_threads_;
  std::thread accept_thread_;
};

}  // namespace tessavane::testing
