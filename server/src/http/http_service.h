#pragma once

#include <httplib.h>

#include "http/cors_policy.h"
#include "routes/server_context.h"

namespace tessavane::server {

// The largest request body: one encrypted chunk of 5,242,908 bytes and its form around it.
inline constexpr std::size_t kMaxRequestBytes = 5'242'908 + 64 * 1024;

// Installs the routes and the behaviour shared by every answer: CORS, preflights, JSON
// refusals for the library's own errors, internal errors without detail leaks, and the
// request log (method, path, status; never headers or bodies).
void configure_http_service(httplib::Server& server, ServerContext& ctx, const CorsPolicy& cors, int threads,
                            bool log_requests);

}  // namespace tessavane::server
