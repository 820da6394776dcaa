#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "http/http_response.h"
#include "http/router.h"
#include "http/upload_form.h"
#include "support/result.h"

namespace tessavane::server {

// The routes of the server and the behaviour shared by every answer, apart from the library
// that carries the bytes (http/mhd_daemon.h). Routes register here and see only our own
// request and response values.
class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    using UploadHandler = std::function<void(const HttpRequest&, HttpResponse&, Result<UploadForm>&)>;
    // Answers a request before routing; true when it did.
    using PreRouting = std::function<bool(const HttpRequest&, HttpResponse&)>;
    using PostRouting = std::function<void(const HttpRequest&, HttpResponse&)>;
    using Logger = std::function<void(const HttpRequest&, const HttpResponse&)>;
    using ErrorLogger = std::function<void(const HttpRequest&, const std::string& what)>;

    struct Route {
        Handler handler;
        UploadHandler upload_handler;  // set for routes that stream a multipart upload to disk
        UploadTarget upload;           // its admission and text parts are also those of a form route
        std::size_t max_body_bytes;
        bool takes_form = false;  // a multipart body is parsed, once admitted; for other routes it is not
    };

    // Bodies of ordinary routes are small JSON or form texts; uploads carry one chunk.
    static constexpr std::size_t kMaxSmallBodyBytes = 64 * 1024;

    // Patterns are paths whose placeholder segments are `{}` or `{digits}` (http/router.h).
    void Get(const std::string& pattern, Handler handler);
    void Post(const std::string& pattern, Handler handler);
    // A POST that takes a multipart form of text parts, parsed only once `admit` lets the request in;
    // of its parts only `text_parts` are kept.
    void PostForm(const std::string& pattern, std::vector<std::string> text_parts, UploadAdmission admit,
                  Handler handler);
    // A POST whose multipart body streams its file part into a staged chunk.
    void Upload(const std::string& pattern, UploadTarget target, std::size_t max_body_bytes, UploadHandler handler);

    void set_pre_routing_handler(PreRouting hook) { pre_routing_ = std::move(hook); }
    void set_post_routing_handler(PostRouting hook) { post_routing_ = std::move(hook); }
    void set_logger(Logger logger) { logger_ = std::move(logger); }
    // Told of every exception that a handler let escape.
    void set_error_logger(ErrorLogger logger) { error_logger_ = std::move(logger); }

    // The route for a method and path, with the path and the pattern's placeholders in
    // `matches`; nothing when none.
    const Route* find(const std::string& method, const std::string& path, std::vector<std::string>& matches) const;
    // The largest body that a request to this route may send.
    static std::size_t body_limit(const Route* route) { return route ? route->max_body_bytes : kMaxSmallBodyBytes; }

    // Answers a request whose body has been read: pre-routing, the route (or 404), file ranges,
    // post-routing, the log. Exceptions of a handler become a 500 without detail leaks.
    void handle(const Route* route, HttpRequest& req, HttpResponse& res, Result<UploadForm>* upload) const;
    // Answers with a refusal, decorated like every other answer (for refusals made before routing).
    void refuse(const HttpRequest& req, HttpResponse& res, const ApiError& error) const;

private:
    void finish(const HttpRequest& req, HttpResponse& res) const;

    Router router_;
    std::vector<Route> routes_;  // in the router's order
    PreRouting pre_routing_;
    PostRouting post_routing_;
    Logger logger_;
    ErrorLogger error_logger_;
};

}  // namespace tessavane::server
