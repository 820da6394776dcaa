#pragma once

#include "http/http_server.h"

#include "routes/server_context.h"

namespace tessavane::server {

// Public key lookup and registration (/keys/...).
void register_key_routes(HttpServer& server, ServerContext& ctx);

}  // namespace tessavane::server
