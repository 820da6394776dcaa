#pragma once

#include <nlohmann/json.hpp>

#include "auth/token_store.h"
#include "http/bearer_auth.h"
#include "http/http_server.h"
#include "http/json_reply.h"
#include "routes/server_context.h"
#include "support/result.h"

namespace tessavane::server {

// A request handler that answers with JSON or a refusal.
using RouteHandler = Result<nlohmann::json> (*)(ServerContext&, const HttpRequest&);
// The same for calls that need a token: the handler gets the token's holder.
using AuthenticatedRouteHandler = Result<nlohmann::json> (*)(ServerContext&, const TokenHolder&,
                                                             const HttpRequest&);

inline HttpServer::Handler route(ServerContext& ctx, RouteHandler handler) {
    return [&ctx, handler](const HttpRequest& req, HttpResponse& res) { reply(res, handler(ctx, req)); };
}

// The request is refused with 401 before `handler` runs unless it carries a live token of `kind`.
inline HttpServer::Handler authenticated_route(ServerContext& ctx, TokenKind kind,
                                                    AuthenticatedRouteHandler handler) {
    return [&ctx, kind, handler](const HttpRequest& req, HttpResponse& res) {
        auto holder = authenticate(req, ctx.db, ctx.tokens, kind);
        if (!holder.ok()) return write_error(res, holder.error());
        reply(res, handler(ctx, holder.value(), req));
    };
}

inline HttpServer::Handler session_route(ServerContext& ctx, AuthenticatedRouteHandler handler) {
    return authenticated_route(ctx, TokenKind::session, handler);
}

}  // namespace tessavane::server
