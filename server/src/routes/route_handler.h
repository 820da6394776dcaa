#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "auth/token_store.h"
#include "http/bearer_auth.h"
#include "http/json_reply.h"
#include "routes/server_context.h"
#include "support/result.h"

namespace tessavane::server {

// Writes the handler's answer; a refusal that asks the client to wait says for how long.
inline void reply_with_wait(httplib::Response& res, const Result<nlohmann::json>& result) {
    reply(res, result);
    if (!result.ok() && result.error().retry_after_seconds > 0) {
        res.set_header("Retry-After", std::to_string(result.error().retry_after_seconds));
    }
}

// A request handler that answers with JSON or a refusal.
using RouteHandler = Result<nlohmann::json> (*)(ServerContext&, const httplib::Request&);
// The same for calls that need a token: the handler gets the token's holder.
using AuthenticatedRouteHandler = Result<nlohmann::json> (*)(ServerContext&, const TokenHolder&,
                                                             const httplib::Request&);

inline httplib::Server::Handler route(ServerContext& ctx, RouteHandler handler) {
    return [&ctx, handler](const httplib::Request& req, httplib::Response& res) {
        reply_with_wait(res, handler(ctx, req));
    };
}

// The request is refused with 401 before `handler` runs unless it carries a live token of `kind`.
inline httplib::Server::Handler authenticated_route(ServerContext& ctx, TokenKind kind,
                                                    AuthenticatedRouteHandler handler) {
    return [&ctx, kind, handler](const httplib::Request& req, httplib::Response& res) {
        auto holder = authenticate(req, ctx.db, ctx.tokens, kind);
        if (!holder.ok()) return write_error(res, holder.error());
        reply_with_wait(res, handler(ctx, holder.value(), req));
    };
}

inline httplib::Server::Handler session_route(ServerContext& ctx, AuthenticatedRouteHandler handler) {
    return authenticated_route(ctx, TokenKind::session, handler);
}

}  // namespace tessavane::server
