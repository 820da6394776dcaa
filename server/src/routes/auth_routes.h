#pragma once

#include "http/http_server.h"

#include "routes/server_context.h"

namespace tessavane::server {

// Accounts, logins, e-mail codes, password change and reset, e-mail binding (/api/auth/...).
void register_auth_routes(HttpServer& server, ServerContext& ctx);

}  // namespace tessavane::server
