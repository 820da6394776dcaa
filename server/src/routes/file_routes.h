#pragma once

#include "http/http_server.h"

#include "routes/server_context.h"

namespace tessavane::server {

// Chunk upload, transfer records, the two lists, transfer metadata and chunk download.
void register_file_routes(HttpServer& server, ServerContext& ctx);

}  // namespace tessavane::server
