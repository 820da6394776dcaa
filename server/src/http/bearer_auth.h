#pragma once

#include "http/http_request.h"
#include "http/http_response.h"

#include "auth/token_store.h"
#include "db/database.h"
#include "support/result.h"

namespace tessavane::server {

// The holder of the request's "Authorization: Bearer <token>", which must be a live token of
// the given kind; 401 otherwise.
Result<TokenHolder> authenticate(const HttpRequest& req, Database& db, TokenStore& tokens, TokenKind kind);

// The bare token text of the request's Authorization header (empty when there is none).
std::string bearer_token(const HttpRequest& req);

}  // namespace tessavane::server
