/*
 * Registers routes by pairing each pattern added to the router with a Route pushed at the same
 * position in routes_, so the index that router_.find returns selects the handler. handle runs the
 * pre-routing hook, then the route's handler or a 404, fits a file answer to the Range header,
 * turns any exception into a 500, and always ends with finish. refuse takes the same finishing
 * path for answers made before any handler runs.
 */
#include "http/http_server.h"

#include <exception>

#include "http/byte_range.h"
#include "http/json_reply.h"

namespace tessavane::server {

namespace {

// A file answer gets the one range that the request asks for, or is refused when it asks for
// several or for bytes that the file does not have.
void apply_range(const HttpRequest& req, HttpResponse& res) {
    // Only a successful file answer is ranged or advertises byte ranges; a body in memory or an
    // error goes out as it is.
    if (!res.has_file() || res.status != 200) return;
    res.set_header("Accept-Ranges", "bytes");
    if (!req.has_header("Range")) return;
    const std::uint64_t size = res.file_size();
    const RangeRequest asked = parse_range(req.get_header_value("Range"), size);
    // A header in another unit leaves the whole file and the 200 in place.
    if (asked.kind == RangeRequest::Kind::whole) return;
    if (asked.kind == RangeRequest::Kind::refused) {
        write_error(res, ApiError{416, "请求范围无效：只支持一个字节范围"});
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    const ByteRange& r = asked.range;
    res.status = 206;
    res.narrow_file(r.offset, r.length);
    // Content-Range has inclusive ends: offset 90 and length 10 of a 100-byte file give "bytes
    // 90-99/100".
    res.set_header("Content-Range", "bytes " + std::to_string(r.offset) + "-" + std::to_string(r.offset + r.length - 1) +
                                        "/" + std::to_string(size));
}

}  // namespace

void HttpServer::Get(const std::string& pattern, Handler handler) {
    router_.add("GET", pattern);
    // Every router_.add is followed by exactly one push to routes_; the two must stay in step,
    // since the router's index points into routes_.
    routes_.push_back(Route{std::move(handler), {}, {}, kMaxSmallBodyBytes, false});
}

void HttpServer::Post(const std::string& pattern, Handler handler) {
    router_.add("POST", pattern);
    routes_.push_back(Route{std::move(handler), {}, {}, kMaxSmallBodyBytes, false});
}

void HttpServer::PostForm(const std::string& pattern, std::vector<std::string> text_parts, UploadAdmission admit,
                          Handler handler) {
    router_.add("POST", pattern);
    UploadTarget form;
    form.admit = std::move(admit);
    form.text_parts = std::move(text_parts);
    // A form route keeps a plain handler but also carries an UploadTarget with the admission check
    // and the names of its text parts.
    routes_.push_back(Route{std::move(handler), {}, std::move(form), kMaxSmallBodyBytes, true});
}

void HttpServer::Upload(const std::string& pattern, UploadTarget target, std::size_t max_body_bytes,
                        UploadHandler handler) {
    router_.add("POST", pattern);
    // An upload route has no plain handler; its UploadHandler is called instead, and its own body
    // limit replaces the small one.
    routes_.push_back(Route{{}, std::move(handler), std::move(target), max_body_bytes, true});
}

const HttpServer::Route* HttpServer::find(const std::string& method, const std::string& path,
                                          std::vector<std::string>& matches) const {
    const auto found = router_.find(method, path, matches);
    return found ? &routes_[*found] : nullptr;
}

void HttpServer::handle(const Route* route, HttpRequest& req, HttpResponse& res, Result<UploadForm>* upload) const {
    try {
        // A pre-routing hook that returns true has answered the request itself; the route, even a
        // missing one, is then not used, though ranges and finish still apply.
        if (pre_routing_ && pre_routing_(req, res)) {
            // answered before routing
        } else if (!route) {
            write_error(res, ApiError{404, default_detail(404)});
        } else if (route->upload_handler) {
            // upload is dereferenced here, so a caller must pass a non-null pointer for any route
            // with an upload handler.
            route->upload_handler(req, res, *upload);
        } else {
            route->handler(req, res);
        }
        apply_range(req, res);
    } catch (const std::exception& e) {
        if (error_logger_) error_logger_(req, e.what());
        // The error logger gets the exception text, while the client sees only the generic 500
        // detail.
        write_error(res, ApiError{500, default_detail(500)});
    } catch (...) {
        if (error_logger_) error_logger_(req, "unknown exception");
        write_error(res, ApiError{500, default_detail(500)});
    }
    // finish runs after the catch blocks, so the post-routing hook and logger see every answer,
    // 500s included.
    finish(req, res);
}

void HttpServer::refuse(const HttpRequest& req, HttpResponse& res, const ApiError& error) const {
    write_error(res, error);
    finish(req, res);
}

void HttpServer::finish(const HttpRequest& req, HttpResponse& res) const {
    // The post-routing hook runs before the logger, so the log sees the answer with that hook's
    // changes.
    if (post_routing_) post_routing_(req, res);
    if (logger_) logger_(req, res);
}

}  // namespace tessavane::server
