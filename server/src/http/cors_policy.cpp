/*
 * Matches a request's Origin against the configured list by exact, case-sensitive comparison, and
 * adds CORS grants only for a match.
 */
#include "http/cors_policy.h"

#include <algorithm>

namespace tessavane::server {

bool CorsPolicy::allows(const std::string& origin) const {
    return std::find(allowed_.begin(), allowed_.end(), origin) != allowed_.end();
}

void CorsPolicy::decorate(const HttpRequest& req, HttpResponse& res) const {
    // Vary is set before the origin check, on every answer, so a cache never hands one origin's
    // answer to another.
    res.set_header("Vary", "Origin");
    const std::string origin = req.get_header_value("Origin");
    if (origin.empty() || !allows(origin)) return;
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Access-Control-Expose-Headers", "Content-Length, Content-Type, Content-Range, Retry-After");
}

void CorsPolicy::answer_preflight(const HttpRequest& req, HttpResponse& res) const {
    res.status = 204;
    res.set_header("Allow", "GET, POST, OPTIONS");
    // Every preflight gets 204 and Allow; only a listed origin also gets the grants, and Max-Age
    // lets the browser reuse them for 600 seconds.
    if (!allows(req.get_header_value("Origin"))) return;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.set_header("Access-Control-Max-Age", "600");
}

}  // namespace tessavane::server
