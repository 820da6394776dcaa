#pragma once

#include <string>
#include <string_view>

#include "mail/code_store.h"
#include "routes/server_context.h"
#include "support/result.h"

namespace tessavane::server {

// Issues a code for the purpose and subject and mails it to `address`. The code leaves this
// function only inside the mail. With `deliver` false the code is stored but not sent (an
// address that no account holds must not be told apart from one that does).
// `requested_address` goes into the mail of a code that would replace `address`.
Result<Done> send_code(ServerContext& ctx, CodePurpose purpose, std::string_view subject, const std::string& address,
                       bool deliver = true, const std::string& requested_address = "");

// Consumes a code in a transaction of its own, so a wrong try counts even when the request
// is then refused.
bool accept_code(ServerContext& ctx, CodePurpose purpose, std::string_view subject, std::string_view code);

// The code subject of a user-bound purpose: the account's row number, never client text.
std::string user_subject(std::int64_t user_ref);

}  // namespace tessavane::server
