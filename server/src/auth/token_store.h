#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

namespace tessavane::server {

// A session token opens the account's calls; a login challenge token opens only the two
// calls that settle a new-device login with an e-mail code.
enum class TokenKind { session, login_challenge };

struct TokenLifetimes {
    std::int64_t session_seconds = 12 * 3600;
    std::int64_t challenge_seconds = 10 * 60;
};

struct IssuedToken {
    std::string token;  // 32 random bytes as hex; only its hash is kept
    std::int64_t expires_in = 0;
};

struct TokenHolder {
    std::int64_t user_ref = 0;
    std::string user_id;
    TokenKind kind = TokenKind::session;
    bool email_verified = false;  // the session came out of an accepted e-mail code
    std::int64_t signed_in_at = 0;  // when the password that began it was typed (unix seconds)
};

class TokenStore {
public:
    explicit TokenStore(TokenLifetimes lifetimes) : lifetimes_(lifetimes) {}

    // `signed_in_at`: when the password behind the token was checked.
    IssuedToken issue(Database::Connection& c, std::int64_t user_ref, TokenKind kind, bool email_verified,
                      std::int64_t signed_in_at);
    // The live token's holder; nothing for an unknown, expired or malformed token.
    std::optional<TokenHolder> find(Database::Connection& c, std::string_view token);
    void revoke(Database::Connection& c, std::string_view token);
    // Ends every token of the user (password change and reset).
    void revoke_all(Database::Connection& c, std::int64_t user_ref);
    // Ends every token of the user but `kept` (the session that replaced the bound address).
    void revoke_all_except(Database::Connection& c, std::int64_t user_ref, std::string_view kept);

private:
    TokenLifetimes lifetimes_;
};

}  // namespace tessavane::server
