#pragma once

#include "http/http_request.h"
#include "http/http_response.h"

#include <string>
#include <vector>

namespace tessavane::server {

// Which page origins may read the answers. An allowed origin gets
// Access-Control-Allow-Origin on every answer, refusals and 401 included, because a page
// that is denied the header sees only a network failure instead of the server's detail.
class CorsPolicy {
public:
    explicit CorsPolicy(std::vector<std::string> allowed_origins) : allowed_(std::move(allowed_origins)) {}

    bool allows(const std::string& origin) const;
    // Adds the CORS headers that the request's origin earns.
    void decorate(const HttpRequest& req, HttpResponse& res) const;
    // Answers a preflight: the methods and the two request headers that the client sends.
    void answer_preflight(const HttpRequest& req, HttpResponse& res) const;

private:
    std::vector<std::string> allowed_;
};

}  // namespace tessavane::server
