#include "http/mhd_daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>

#include "auth/client_group.h"
#include "codec/identifiers.h"
#include "http/json_reply.h"
#include "http/multipart_parser.h"
#include "http/percent_decoding.h"
#include "support/clock.h"

namespace tessavane::server {

namespace {

// How long a stop lets requests already begun finish; a body still arriving after it is cut.
constexpr auto kStopGrace = std::chrono::seconds(10);

std::string address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!address) return {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

std::string client_address(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? address_text(info->client_addr) : std::string();
}

MHD_Result add_header(void* target, MHD_ValueKind, const char* key, const char* value) {
    static_cast<HeaderMap*>(target)->emplace(key ? key : "", value ? value : "");
    return MHD_YES;
}

MHD_Result add_param(void* target, MHD_ValueKind, const char* key, const char* value) {
    static_cast<std::multimap<std::string, std::string>*>(target)->emplace(key ? key : "", value ? value : "");
    return MHD_YES;
}

// The request target as the library read it, before it cut off the query. The library unescapes
// the query's names and values first and the path last, each at its place in the target, all on
// this thread; the path is left as it came, since the router splits it at its slashes before it
// decodes each segment.
thread_local const char* target_being_read = nullptr;

void* note_target(void*, const char* target, MHD_Connection*) {
    target_being_read = target;
    return nullptr;  // the exchange is made when the request begins
}

std::size_t unescape_in_place(void*, MHD_Connection*, char* text) {
    if (text == target_being_read) {
        target_being_read = nullptr;
        return std::strlen(text);
    }
    const std::string decoded = percent_decoded(text);
    std::memcpy(text, decoded.c_str(), decoded.size() + 1);  // never longer than the text
    return decoded.size();
}

void log_library_message(void*, const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::cerr << iso8601_utc(unix_now()) + " http layer: " + text + "\n";
}

// Whitespace between a field's name and its colon leaves the library a name such as
// "Content-Length ", which nothing here would take for the length while a proxy before the
// server might: such a request is refused whole, whatever the field.
bool has_spaced_field_name(const HeaderMap& headers) {
    return std::any_of(headers.begin(), headers.end(),
                       [](const auto& field) { return field.first.find_first_of(" \t") != std::string::npos; });
}

// A refusal unless the request says in one way only where its body ends: one Content-Length, or a
// chunked Transfer-Encoding, never both. Otherwise the server and a proxy before it could
// read different requests from the same bytes.
std::optional<ApiError> ambiguous_framing(const HttpRequest& req, std::optional<std::uint64_t>& declared) {
    const auto lengths = req.headers.equal_range("Content-Length");
    const auto codings = req.headers.equal_range("Transfer-Encoding");
    const bool has_coding = codings.first != codings.second;
    for (auto it = lengths.first; it != lengths.second; ++it) {
        const auto length = parse_decimal(trim(it->second), 15);
        if (!length) return bad_request("Content-Length 无效");
        const auto value = static_cast<std::uint64_t>(*length);
        if (declared && *declared != value) return bad_request("请求给出了多个不同的 Content-Length");
        declared = value;
    }
    if (has_coding && declared) return bad_request("请求不能同时带 Content-Length 和 Transfer-Encoding");
    if (has_coding) {
        const std::string coding(trim(codings.first->second));
        if (std::next(codings.first) != codings.second || strcasecmp(coding.c_str(), "chunked") != 0) {
            return bad_request("Transfer-Encoding 只支持 chunked");
        }
    }
    return std::nullopt;
}

}  // namespace

// One request on its way through: read, handled on a worker, answered.
struct MhdDaemon::Exchange {
    HttpRequest request;
    HttpResponse response;
    const HttpServer::Route* route = nullptr;
    std::size_t body_limit = 0;
    std::uint64_t body_bytes = 0;
    bool answered = false;
    bool queued = false;       // its answer is with the library
    bool close_after = false;  // the connection cannot carry another request after this one
    // An upload waits, its connection suspended, while a worker admits it; what the admission
    // gave is held until the exchange ends.
    bool admitting = false;
    std::optional<ApiError> admission_refusal;
    std::shared_ptr<void> admission;
    std::optional<FormCollector> form;
    std::optional<MultipartParser> parser;  // feeds `form`; nothing when the form has no usable boundary
    std::optional<Result<UploadForm>> upload;
};

struct MhdCallbacks {
    static MHD_Result on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                                 const char*, const char* upload_data, std::size_t* upload_data_size, void** slot) {
        auto& daemon = *static_cast<MhdDaemon*>(self);
        if (!*slot) return static_cast<MHD_Result>(daemon.begin(connection, url, method, slot));
        auto& exchange = *static_cast<MhdDaemon::Exchange*>(*slot);
        if (exchange.admitting) {  // resumed after its admission; the body, if any, comes next
            const int settled = daemon.admitted(connection, exchange);
            if (settled != MHD_YES || exchange.queued || *upload_data_size == 0) {
                return static_cast<MHD_Result>(settled);
            }
        }
        if (*upload_data_size > 0) {
            const std::size_t size = *upload_data_size;
            *upload_data_size = 0;
            return static_cast<MHD_Result>(daemon.take_body(connection, exchange, upload_data, size));
        }
        if (exchange.queued) return MHD_YES;
        if (exchange.answered) return static_cast<MHD_Result>(daemon.send(connection, exchange));
        return static_cast<MHD_Result>(daemon.finish_body(connection, exchange));
    }

    static void on_completed(void* self, MHD_Connection* connection, void** slot, MHD_RequestTerminationCode) {
        auto& daemon = *static_cast<MhdDaemon*>(self);
        if (*slot) daemon.request_ended();
        delete static_cast<MhdDaemon::Exchange*>(*slot);
        *slot = nullptr;
        daemon.mark_wait(connection, MhdDaemon::Wait::header);
    }

    // A client whose address group already holds its share of connections is refused at accept.
    // The count moves only when a connection starts, so threads accepting at the same moment may
    // each let one more in here; on_connection ends those.
    static MHD_Result on_accept(void* self, const sockaddr* address, socklen_t) {
        auto& daemon = *static_cast<MhdDaemon*>(self);
        const std::string group = client_group(address_text(address));
        std::lock_guard lock(daemon.clocks_mutex_);
        const auto found = daemon.connections_per_group_.find(group);
        const bool full = found != daemon.connections_per_group_.end() &&
                          found->second >= daemon.limits_.max_connections_per_address;
        return full ? MHD_NO : MHD_YES;
    }

    static void on_connection(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode event) {
        auto& daemon = *static_cast<MhdDaemon*>(self);
        std::lock_guard lock(daemon.clocks_mutex_);
        if (event == MHD_CONNECTION_NOTIFY_CLOSED) {
            const auto found = daemon.clocks_.find(connection);
            if (found == daemon.clocks_.end()) return;
            if (found->second.linger && found->second.fd >= 0) {
                daemon.lingering_.take(::fcntl(found->second.fd, F_DUPFD_CLOEXEC, 0));
            }
            const auto group = daemon.connections_per_group_.find(found->second.group);
            if (group != daemon.connections_per_group_.end() && --group->second == 0) {
                daemon.connections_per_group_.erase(group);
            }
            daemon.clocks_.erase(found);
            return;
        }
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        MhdDaemon::ConnectionClock clock;
        clock.fd = info ? info->connect_fd : -1;
        clock.since = std::chrono::steady_clock::now();
        clock.group = client_group(client_address(connection));
        const unsigned held = ++daemon.connections_per_group_[clock.group];
        const int fd = clock.fd;
        daemon.clocks_[connection] = std::move(clock);
        // One that slipped past the check at accept is shut at once: the library then reads its
        // end and closes it, which gives the slot back through the closed event.
        if (held > daemon.limits_.max_connections_per_address && fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
};

MhdDaemon::MhdDaemon(const HttpServer& server, const HostPolicy& hosts, HttpLimits limits, bool log_library_errors)
    : server_(server), hosts_(hosts), limits_(limits), log_library_errors_(log_library_errors) {}

MhdDaemon::~MhdDaemon() { stop(); }

bool MhdDaemon::start(int listen_fd, const std::string& tls_cert_pem, const std::string& tls_key_pem,
                      std::string& error) {
    const bool tls = !tls_cert_pem.empty();
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        error = "this libmicrohttpd was built without TLS";
        return false;
    }
    tls_cert_ = tls_cert_pem;
    tls_key_ = tls_key_pem;
    workers_ = std::make_unique<WorkerPool>(static_cast<std::size_t>(limits_.worker_threads));

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (tls) flags |= MHD_USE_TLS;
    if (log_library_errors_) flags |= MHD_USE_ERROR_LOG;
    MHD_OptionItem tls_options[] = {
        {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(tls_cert_.c_str())},
        {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(tls_key_.c_str())},
        {MHD_OPTION_END, 0, nullptr},
    };
    daemon_ = MHD_start_daemon(
        flags, 0, &MhdCallbacks::on_accept, this, &MhdCallbacks::on_request, this,
        MHD_OPTION_EXTERNAL_LOGGER, &log_library_message, nullptr,  // first, so that it takes every message
        MHD_OPTION_LISTEN_SOCKET, listen_fd,
        MHD_OPTION_URI_LOG_CALLBACK, &note_target, nullptr,
        MHD_OPTION_UNESCAPE_CALLBACK, &unescape_in_place, nullptr,
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(limits_.event_threads),
        MHD_OPTION_CONNECTION_LIMIT, limits_.max_connections,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connection_memory_bytes,
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits_.idle_timeout_seconds),
        MHD_OPTION_NOTIFY_COMPLETED, &MhdCallbacks::on_completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &MhdCallbacks::on_connection, this,
        MHD_OPTION_ARRAY, tls_options,
        MHD_OPTION_END);
    if (!daemon_) {
        error = tls ? "the HTTP layer did not start (is the TLS certificate or key unusable?)"
                    : "the HTTP layer did not start";
        workers_.reset();
        return false;
    }
    stall_watch_ = std::thread([this] { cut_stalled(); });
    return true;
}

// The library must have ended every connection before the workers go, and no connection may be
// suspended when it is stopped: so the door to the workers is closed first, and the stop waits
// for the jobs behind it.
void MhdDaemon::stop() {
    if (!daemon_) return;
    {
        std::lock_guard lock(work_mutex_);
        refusing_requests_ = true;
    }
    // The listening socket is ours once quiesced, but the library's threads may still be using
    // it, and a reused descriptor number could reach them: so it stops listening now (on Linux,
    // shutting its reading side refuses new connections) and is closed once they are gone.
    const MHD_socket listener = MHD_quiesce_daemon(daemon_);
    if (listener != MHD_INVALID_SOCKET) ::shutdown(listener, SHUT_RD);
    {
        std::unique_lock lock(work_mutex_);
        work_changed_.wait_for(lock, kStopGrace, [this] { return requests_in_flight_ == 0; });
        door_closed_ = true;
        work_changed_.wait(lock, [this] { return jobs_at_work_ == 0; });
    }
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    if (listener != MHD_INVALID_SOCKET) ::close(listener);
    {
        std::lock_guard lock(clocks_mutex_);
        stopping_ = true;
    }
    clocks_wake_.notify_all();
    stall_watch_.join();
    workers_.reset();
}

// Counts the request until it completes, refused or not; false once the server is stopping.
bool MhdDaemon::request_begun() {
    std::lock_guard lock(work_mutex_);
    ++requests_in_flight_;
    return !refusing_requests_;
}

void MhdDaemon::request_ended() {
    std::lock_guard lock(work_mutex_);
    if (--requests_in_flight_ == 0) work_changed_.notify_all();
}

// Runs the job on a worker with the connection suspended; false, and the connection left as it
// is, once a stop has closed the door.
bool MhdDaemon::hand_off(MHD_Connection* connection, std::function<void()> job) {
    {
        std::lock_guard lock(work_mutex_);
        if (door_closed_) return false;
        ++jobs_at_work_;
    }
    MHD_suspend_connection(connection);
    workers_->submit([this, connection, job = std::move(job)] {
        job();
        MHD_resume_connection(connection);  // the last touch of the connection and its exchange
        std::lock_guard lock(work_mutex_);
        if (--jobs_at_work_ == 0) work_changed_.notify_all();
    });
    return true;
}

int MhdDaemon::begin(MHD_Connection* connection, const char* url, const char* method, void** slot) {
    auto* exchange = new Exchange;
    *slot = exchange;
    const bool stopping = !request_begun();
    mark_wait(connection, Wait::server);

    HttpRequest& req = exchange->request;
    req.method = method ? method : "";
    req.path = url ? url : "";
    req.remote_address = client_address(connection);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &add_header, &req.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &add_param, &req.params);

    exchange->route = server_.find(req.method, req.path, req.matches);
    if (!exchange->route) req.matches = {req.path};
    exchange->body_limit = HttpServer::body_limit(exchange->route);

    if (has_spaced_field_name(req.headers)) {
        exchange->close_after = true;
        return refuse_now(connection, *exchange, bad_request("请求头的字段名与冒号之间不能有空白"));
    }
    // A request that arrives once the server is stopping is refused; the client may try again
    // elsewhere or later.
    if (stopping) {
        exchange->close_after = true;
        return refuse_now(connection, *exchange, ApiError{503, default_detail(503)});
    }
    std::optional<std::uint64_t> declared;
    if (auto refusal = ambiguous_framing(req, declared)) {
        exchange->close_after = true;
        return refuse_now(connection, *exchange, *refusal);
    }
    if (!hosts_.allows(req.get_header_value("Host"))) {
        return refuse_now(connection, *exchange, ApiError{421, default_detail(421)});
    }
    // A declared body above the limit is refused before a byte of it is read.
    if (declared && *declared > exchange->body_limit) {
        exchange->close_after = true;
        return refuse_now(connection, *exchange, payload_too_large("请求体过大"));
    }
    // An upload or a form is admitted (its token checked) before any of its body is kept or
    // parsed. That may need the database, so a worker does it while the connection waits.
    const HttpServer::Route* route = exchange->route;
    if (route && route->upload.admit) {
        exchange->admitting = true;
        const bool handed = hand_off(connection, [route, exchange] {
            auto admission = route->upload.admit(exchange->request);
            if (admission.ok()) {
                exchange->admission = std::move(admission.value());
            } else {
                exchange->admission_refusal = admission.error();
            }
        });
        return handed ? MHD_YES : MHD_NO;
    }
    start_body(connection, *exchange);
    return MHD_YES;
}

// The library calls again once the connection is resumed after the admission.
int MhdDaemon::admitted(MHD_Connection* connection, Exchange& exchange) {
    exchange.admitting = false;
    if (exchange.admission_refusal) {
        // The body is not read at all, so the connection cannot carry another request.
        exchange.close_after = true;
        return refuse_now(connection, exchange, *exchange.admission_refusal);
    }
    start_body(connection, exchange);
    return MHD_YES;
}

// Only a route that takes a form has its multipart body parsed; any other route takes such a
// body as an ordinary one, within its limit and never parsed.
void MhdDaemon::start_body(MHD_Connection* connection, Exchange& exchange) {
    HttpRequest& req = exchange.request;
    const HttpServer::Route* route = exchange.route;
    if (route && route->takes_form && req.is_multipart_form_data()) {
        exchange.form.emplace(route->upload);
        if (const auto boundary = multipart_boundary(req.get_header_value("Content-Type"))) {
            exchange.parser.emplace(*boundary, *exchange.form);
        }
    }
    mark_wait(connection, Wait::body);
}

int MhdDaemon::take_body(MHD_Connection* connection, Exchange& exchange, const char* data, std::size_t size) {
    if (exchange.queued) return MHD_YES;  // answered already; the connection closes after it
    count_body(connection, size);
    exchange.body_bytes += size;
    // Only a chunked body can get here past its limit: it is refused at once, not read on.
    if (exchange.body_bytes > exchange.body_limit) {
        refuse_mid_body(connection, exchange, payload_too_large("请求体过大"));
        return MHD_NO;  // the library closes the connection
    }
    if (exchange.form) {
        if (exchange.parser) exchange.parser->feed(data, size);
    } else if (!(exchange.route && exchange.route->upload_handler)) {
        exchange.request.body.append(data, size);
    }  // an upload that is not a form is refused once read; its bytes are never kept
    return MHD_YES;
}

int MhdDaemon::finish_body(MHD_Connection* connection, Exchange& exchange) {
    mark_wait(connection, Wait::server);
    if (exchange.form) {
        exchange.upload.emplace(exchange.form->finish(exchange.parser ? exchange.parser->finish()
                                                                      : std::string("表单的 boundary 缺失或无效")));
        exchange.parser.reset();
        if (!(exchange.route && exchange.route->upload_handler)) {
            HttpRequest& req = exchange.request;
            if (exchange.upload->ok()) {
                req.form_parts = std::move(exchange.upload->value().texts);
            } else {
                req.form_refusal = exchange.upload->error().detail;
                req.form_refusal_status = exchange.upload->error().status;
            }
        }
    }
    if (!exchange.upload) exchange.upload.emplace(bad_request("请求体必须是 multipart/form-data 表单"));

    const bool handed = hand_off(connection, [this, &exchange] {
        server_.handle(exchange.route, exchange.request, exchange.response, &*exchange.upload);
        exchange.answered = true;
    });
    return handed ? MHD_YES : MHD_NO;  // not handed: the server is stopping, and the connection ends
}

// The library queues an answer only before a body is read or after its end, so a refusal in the
// middle of one is written to the socket here, just before the connection is closed. Over TLS
// it would have to go through the session, so there the connection is only closed.
void MhdDaemon::refuse_mid_body(MHD_Connection* connection, Exchange& exchange, const ApiError& error) {
    mark_wait(connection, Wait::server);
    server_.refuse(exchange.request, exchange.response, error);
    exchange.answered = true;
    exchange.queued = true;  // nothing more goes out for this exchange
    mark_linger(connection);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!tls_cert_.empty() || !info) return;
    const HttpResponse& res = exchange.response;
    std::string text = "HTTP/1.1 " + std::to_string(res.status) + " " + MHD_get_reason_phrase_for(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers()) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
    // The answer is small and nothing else has been written since the request began, so it
    // fits the socket's buffer; what does not is dropped with the connection.
    (void)::send(info->connect_fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(info->connect_fd, SHUT_WR);
}

int MhdDaemon::refuse_now(MHD_Connection* connection, Exchange& exchange, const ApiError& error) {
    mark_wait(connection, Wait::server);
    server_.refuse(exchange.request, exchange.response, error);
    exchange.answered = true;
    return send(connection, exchange);
}

int MhdDaemon::send(MHD_Connection* connection, Exchange& exchange) {
    HttpResponse& res = exchange.response;
    MHD_Response* response = nullptr;
    if (res.has_file()) {
        const std::uint64_t offset = res.file_offset();
        const std::uint64_t length = res.file_length();
        const int fd = res.release_file();
        response = MHD_create_response_from_fd_at_offset64(length, fd, offset);
        if (!response) ::close(fd);
    } else {
        response = MHD_create_response_from_buffer(res.body.size(), res.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    for (const auto& [name, value] : res.headers()) MHD_add_response_header(response, name.c_str(), value.c_str());
    if (exchange.close_after) {
        MHD_add_response_header(response, "Connection", "close");
        mark_linger(connection);
    }
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(res.status), response);
    MHD_destroy_response(response);
    exchange.queued = queued == MHD_YES;
    return queued;
}

void MhdDaemon::mark_wait(MHD_Connection* connection, Wait wait) {
    std::lock_guard lock(clocks_mutex_);
    const auto found = clocks_.find(connection);
    if (found == clocks_.end()) return;
    ConnectionClock& clock = found->second;
    if (wait == Wait::header) clock.body_bytes = 0;
    clock.wait = wait;
    clock.since = std::chrono::steady_clock::now();
    clock.window_start_bytes = clock.body_bytes;
}

void MhdDaemon::mark_linger(MHD_Connection* connection) {
    std::lock_guard lock(clocks_mutex_);
    const auto found = clocks_.find(connection);
    if (found != clocks_.end()) found->second.linger = true;
}

void MhdDaemon::count_body(MHD_Connection* connection, std::size_t size) {
    std::lock_guard lock(clocks_mutex_);
    const auto found = clocks_.find(connection);
    if (found != clocks_.end()) found->second.body_bytes += size;
}

// A connection that has not sent a whole header in time, or whose body brought too little in
// its last window, is cut: shutting its socket down makes its event thread see the end and
// close it, which ends its exchange and removes what it staged. Connections are removed from
// the table before the library closes their descriptor, so a descriptor here is never one
// reused by another.
void MhdDaemon::cut_stalled() {
    const auto header_deadline = std::chrono::seconds(limits_.header_timeout_seconds);
    const auto window = std::chrono::seconds(limits_.body_rate_window_seconds);
    const std::uint64_t window_least = static_cast<std::uint64_t>(limits_.body_min_bytes_per_second) *
                                       static_cast<std::uint64_t>(limits_.body_rate_window_seconds);
    std::unique_lock lock(clocks_mutex_);
    while (!stopping_) {
        clocks_wake_.wait_for(lock, std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        for (auto& [connection, clock] : clocks_) {
            if (clock.cut || clock.fd < 0) continue;
            bool stalled = false;
            if (clock.wait == Wait::header) {
                stalled = now - clock.since >= header_deadline;
            } else if (clock.wait == Wait::body && now - clock.since >= window) {
                stalled = clock.body_bytes - clock.window_start_bytes < window_least;
                clock.since = now;
                clock.window_start_bytes = clock.body_bytes;
            }
            if (!stalled) continue;
            ::shutdown(clock.fd, SHUT_RDWR);
            clock.cut = true;
        }
    }
}

}  // namespace tessavane::server
