/*
 * Wires the behaviour shared by every answer into an HttpServer before the routes are added.
 * OPTIONS requests are answered as CORS preflights before routing, and every answer afterwards
 * gets CORS and fixed safety headers. Handler exceptions, and each request when asked, become one
 * line each on standard error. Both log hooks go through one mutex, so lines from concurrent
 * requests never interleave.
 */
#include "http/http_service.h"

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
    // A path holds whatever bytes the client sent; a control character must not forge a log line.
    for (char& c : line) {
        // Bytes 0x00 to 0x1F and DEL are replaced one for one, so the line keeps its length; the
        // unsigned cast lets bytes from 0x80 up, such as UTF-8, pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::lock_guard lock(log_mutex);
    std::cerr << line << '\n';
}

}  // namespace

void configure_http_service(HttpServer& server, ServerContext& ctx, const CorsPolicy& cors, bool log_requests) {
    // The hooks keep a reference to `cors`, so the policy must outlive every request the server
    // answers.
    server.set_pre_routing_handler([&cors](const HttpRequest& req, HttpResponse& res) {
        if (req.method != "OPTIONS") return false;
        cors.answer_preflight(req, res);
        return true;
    });

    server.set_error_logger([](const HttpRequest& req, const std::string& what) {
        log_line(iso8601_utc(unix_now()) + " internal error on " + req.method + " " + req.path + ": " + what);
    });

    server.set_post_routing_handler([&cors](const HttpRequest& req, HttpResponse& res) {
        cors.decorate(req, res);
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        if (res.status == 401) res.set_header("WWW-Authenticate", "Bearer");
    });

    if (log_requests) {
        server.set_logger([](const HttpRequest& req, const HttpResponse& res) {
            log_line(iso8601_utc(unix_now()) + " " + req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }

    register_auth_routes(server, ctx);
    register_key_routes(server, ctx);
    register_file_routes(server, ctx);
}

}  // namespace tessavane::server
