#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "http/host_policy.h"
#include "http/lingering_close.h"
#include "http/http_server.h"
#include "support/worker_pool.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace tessavane::server {

// What one client may hold of the server.
struct HttpLimits {
    int worker_threads = 32;  // handlers run here
    int event_threads = 4;    // each runs an epoll loop over its share of the connections
    unsigned max_connections = 1024;
    unsigned max_connections_per_address = 64;  // per client address group (see client_group)
    // A connection's whole memory: its request header and read buffer; a header that does not
    // fit is answered 431 and the connection closed.
    std::size_t connection_memory_bytes = 64 * 1024;
    int header_timeout_seconds = 10;  // from connecting, or from the last answer, to a whole header
    int idle_timeout_seconds = 30;    // no byte moved for this long: the connection is closed
    // A body must keep moving: each window of its arrival brings at least the rate times the
    // window, or the connection is cut (and whatever the body staged goes with it).
    std::size_t body_min_bytes_per_second = 16 * 1024;
    int body_rate_window_seconds = 20;
};

// Serves an HttpServer over libmicrohttpd: event-driven I/O on a few epoll threads, bodies
// read as they arrive, handlers on a worker pool while their connection is suspended, and
// files sent from their descriptor. Only this class knows the library's types.
class MhdDaemon {
public:
    MhdDaemon(const HttpServer& server, const HostPolicy& hosts, HttpLimits limits, bool log_library_errors);
    ~MhdDaemon();
    MhdDaemon(const MhdDaemon&) = delete;
    MhdDaemon& operator=(const MhdDaemon&) = delete;

    // Serves on a listening socket (taken over); with PEM texts of a certificate and key, over TLS.
    bool start(int listen_fd, const std::string& tls_cert_pem, const std::string& tls_key_pem, std::string& error);
    // Refuses new connections and new requests, lets the requests already begun finish for a
    // while, then closes every connection; nothing of the server is called after it returns.
    void stop();

    struct Exchange;

private:
    // What a connection is waiting for, and so which deadline it has: a whole header, the
    // body's next window of bytes, or none while the server itself has its turn.
    enum class Wait { header, body, server };

    struct ConnectionClock {
        int fd = -1;
        Wait wait = Wait::header;
        std::chrono::steady_clock::time_point since;  // the header's start, or the body's window
        std::uint64_t body_bytes = 0;                 // of the request being read
        std::uint64_t window_start_bytes = 0;
        bool cut = false;
        bool linger = false;  // refused before its body was read: closed through lingering_
        std::string group;    // the client's address group, whose connections it counts in
    };

    friend struct MhdCallbacks;

    // Each gives the library's MHD_Result as an int.
    int begin(MHD_Connection* connection, const char* url, const char* method, void** slot);
    int admitted(MHD_Connection* connection, Exchange& exchange);
    void start_body(MHD_Connection* connection, Exchange& exchange);
    int take_body(MHD_Connection* connection, Exchange& exchange, const char* data, std::size_t size);
    int finish_body(MHD_Connection* connection, Exchange& exchange);
    int send(MHD_Connection* connection, Exchange& exchange);
    int refuse_now(MHD_Connection* connection, Exchange& exchange, const ApiError& error);
    void refuse_mid_body(MHD_Connection* connection, Exchange& exchange, const ApiError& error);
    void mark_wait(MHD_Connection* connection, Wait wait);
    void mark_linger(MHD_Connection* connection);
    void count_body(MHD_Connection* connection, std::size_t size);
    void cut_stalled();
    bool hand_off(MHD_Connection* connection, std::function<void()> job);
    bool request_begun();
    void request_ended();

    const HttpServer& server_;
    const HostPolicy& hosts_;
    HttpLimits limits_;
    bool log_library_errors_;
    std::unique_ptr<WorkerPool> workers_;
    MHD_Daemon* daemon_ = nullptr;
    std::string tls_cert_;
    std::string tls_key_;

    std::mutex clocks_mutex_;
    std::condition_variable clocks_wake_;
    bool stopping_ = false;
    std::unordered_map<MHD_Connection*, ConnectionClock> clocks_;
    std::unordered_map<std::string, unsigned> connections_per_group_;
    std::thread stall_watch_;
    LingeringClose lingering_;

    // What a stop waits for: requests begun and not yet ended, and jobs at the workers (their
    // connections suspended). Once the stop closes the door, nothing more goes to the workers.
    std::mutex work_mutex_;
    std::condition_variable work_changed_;
    std::size_t requests_in_flight_ = 0;
    std::size_t jobs_at_work_ = 0;
    bool refusing_requests_ = false;
    bool door_closed_ = false;
};

}  // namespace tessavane::server
