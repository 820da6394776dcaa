#pragma once

#include "http/cors_policy.h"
#include "http/http_server.h"
#include "routes/server_context.h"

namespace tessavane::server {

// Installs the routes and the behaviour shared by every answer: CORS, preflights, JSON
// refusals, internal errors without detail leaks, and the request log (method, path, status;
// never headers or bodies).
void configure_http_service(HttpServer& server, ServerContext& ctx, const CorsPolicy& cors, bool log_requests);

}  // namespace tessavane::server
