#pragma once

#include <httplib.h>

#include "routes/server_context.h"

namespace tessavane::server {

// Chunk upload, transfer records, the two lists, transfer metadata and chunk download.
void register_file_routes(httplib::Server& server, ServerContext& ctx);

}  // namespace tessavane::server
