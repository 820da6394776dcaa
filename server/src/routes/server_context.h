#pragma once

#include <string>

#include "auth/account_limits.h"
#include "auth/failure_limiter.h"
#include "auth/password_hasher.h"
#include "auth/rate_limiter.h"
#include "auth/token_store.h"
#include "db/database.h"
#include "mail/code_store.h"
#include "mail/mail_queue.h"
#include "storage/chunk_store.h"
#include "transfers/upload_limits.h"

namespace tessavane::server {

// Everything the route handlers share; owned by main for the life of the server.
struct ServerContext {
    Database& db;
    TokenStore& tokens;
    CodeStore& codes;
    FailureLimiter& failures;
    PasswordHasher& passwords;
    RateLimiter& rates;  // registrations and code mails, per AccountLimits
    MailQueue& mail;
    ChunkStore& chunks;
    std::string mail_from;
    UploadLimits uploads;
    AccountLimits accounts;
};

}  // namespace tessavane::server
