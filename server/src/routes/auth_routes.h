#pragma once

#include <httplib.h>

#include "routes/server_context.h"

namespace tessavane::server {

// Accounts, logins, e-mail codes, password change and reset, e-mail binding (/api/auth/...).
void register_auth_routes(httplib::Server& server, ServerContext& ctx);

}  // namespace tessavane::server
