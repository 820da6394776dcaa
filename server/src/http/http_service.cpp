#include "http/http_service.h"

#include <exception>
#include <iostream>
#include <mutex>

#include "http/json_reply.h"
#include "routes/auth_routes.h"
#include "routes/file_routes.h"
#include "routes/key_routes.h"
#include "support/clock.h"

namespace tessavane::server {

namespace {

std::mutex log_mutex;

void log_line(std::string line) {
    // Paths arrive percent-decoded; a control character must not forge a log line.
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::lock_guard lock(log_mutex);
    std::cerr << line << '\n';
}

}  // namespace

void configure_http_service(httplib::Server& server, ServerContext& ctx, const CorsPolicy& cors, int threads,
                            bool log_requests) {
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server.set_payload_max_length(kMaxRequestBytes);
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(10);
    server.set_tcp_nodelay(true);

    server.set_pre_routing_handler([&cors](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
        cors.answer_preflight(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });

    // Refusals that the library makes itself (bad request line, body too large, broken
    // multipart, unknown path) get the same JSON shape as ours.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_length_ > 0) return httplib::Server::HandlerResponse::Unhandled;
        write_error(res, ApiError{res.status, default_detail(res.status)});
        return httplib::Server::HandlerResponse::Handled;
    }));

    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        log_line(iso8601_utc(unix_now()) + " internal error on " + req.method + " " + req.path + ": " + what);
        write_error(res, ApiError{500, default_detail(500)});
    });

    server.set_post_routing_handler([&cors, &ctx](const httplib::Request& req, httplib::Response& res) {
        cors.decorate(req, res);
        if (res.status == 429) {
            res.set_header("Retry-After", std::to_string(ctx.codes.policy().resend_interval_seconds));
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        if (res.status == 401) res.set_header("WWW-Authenticate", "Bearer");
    });

    if (log_requests) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            log_line(iso8601_utc(unix_now()) + " " + req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }

    register_auth_routes(server, ctx);
    register_key_routes(server, ctx);
    register_file_routes(server, ctx);
}

}  // namespace tessavane::server
