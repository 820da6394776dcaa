#pragma once

#include <httplib.h>

#include "routes/server_context.h"

namespace tessavane::server {

// Public key lookup and registration (/keys/...).
void register_key_routes(httplib::Server& server, ServerContext& ctx);

}  // namespace tessavane::server
