#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/database.h"
#include "support/result.h"

namespace tessavane::server {

// What an e-mail code may be used for; a code opens only its own purpose and subject.
enum class CodePurpose { register_account, reset_password, login_verify, change_password, bind_email };

std::string_view purpose_name(CodePurpose purpose);
// The key of the resend interval: the destination address and the purpose.
std::string send_slot(CodePurpose purpose, std::string_view address);

struct CodePolicy {
    std::int64_t lifetime_seconds = 10 * 60;
    std::int64_t resend_interval_seconds = 60;
    int max_wrong_tries = 5;
};

// Six-digit e-mail codes. Each code is bound to a purpose and a subject (an address, a user,
// or both), kept only as a hash, valid for a limited time and single use. Too many wrong tries
// from one client address void it for that client only, so that a stranger who knows the
// subject cannot spoil the owner's code. Sending is limited per destination address and purpose.
class CodeStore {
public:
    explicit CodeStore(CodePolicy policy) : policy_(policy) {}

    // Takes the send slot of the address and purpose (429 while the last send is too recent) and stores a fresh
    // code for the purpose and subject, replacing an older one. The code goes to the mailer only.
    Result<std::string> issue(Database::Connection& c, CodePurpose purpose, std::string_view subject,
                              std::string_view address);
    // Gives the send slot back when the mail could not be delivered.
    void release_send_slot(Database::Connection& c, CodePurpose purpose, std::string_view address);
    // Whether `code` is the live code of the purpose and subject. A match consumes the code; a
    // miss counts as a wrong try of `client` (see client_group). Commit the caller's transaction
    // in both cases.
    bool consume(Database::Connection& c, CodePurpose purpose, std::string_view subject, std::string_view code,
                 std::string_view client);

    const CodePolicy& policy() const { return policy_; }

private:
    CodePolicy policy_;
};

}  // namespace tessavane::server
