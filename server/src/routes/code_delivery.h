#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/code_store.h"
#include "routes/server_context.h"
#include "support/result.h"

namespace tessavane::server {

// A code to issue and mail.
struct CodeSend {
    CodePurpose purpose;
    std::string subject;
    std::string address;  // where the mail goes
    // With false the code is stored but not sent (an address that no account holds must not
    // be told apart from one that does).
    bool deliver = true;
    // Goes into the mail of a code that would replace `address`.
    std::string requested_address{};
    // The client's network address when the caller holds no token: such mails are counted per
    // client address and per destination. Empty for calls made with a token.
    std::string stranger_address{};
    // The account that asked with a token (its row number), 0 for none: such mails are counted
    // per account.
    std::int64_t account_ref = 0;
    // A binding code to an address that the account has not proven, which can reach anyone's
    // mailbox: counted per destination too, together with the mails asked for without a token.
    bool to_unproven_address = false;
};

// The key a sender's mails wait under in the mail queue, so that one sender cannot fill it.
std::string account_sender(std::int64_t user_ref);

// Issues the code and hands its mail to the mail queue; the code leaves this function only
// inside the mail. The answer takes the same time whether or not a mail goes out.
Result<Done> send_code(ServerContext& ctx, const CodeSend& send);

// One offered code: what it is for, and whom a wrong one counts against (the account, or the
// address for codes that come before an account, and the client's network address).
struct CodeTry {
    CodePurpose purpose;
    std::string subject;
    std::string account;
    std::string client_address;
};

// Consumes a code in a transaction of its own, so a wrong try counts even when the request
// is then refused. While the account or the client waits after too many wrong codes, across
// all codes they were sent, the try is refused with 429 before the code is looked at.
Result<bool> accept_code(ServerContext& ctx, const CodeTry& attempt, std::string_view code);

// The 429 of a try made before its wait is over.
ApiError wait_refusal(std::string_view what, std::int64_t seconds);

// The code subject of a user-bound purpose: the account's row number, never client text.
std::string user_subject(std::int64_t user_ref);

}  // namespace tessavane::server
