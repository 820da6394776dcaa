/*
 * Keeps session and login-challenge tokens in the tokens table as SHA-256 digests, so stored rows
 * never hold the token text itself. `issue` prunes a batch of expired rows, then inserts a fresh
 * random token with its kind, verification flag, sign-in time and expiry. `find` refuses malformed
 * text before hashing and returns the holder only for an unexpired row whose user row exists. The
 * revoke calls delete by digest, by user, or by user except one digest.
 */
#include "auth/token_store.h"

#include <sodium.h>

#include <array>

#include "db/prune_batch.h"
#include "support/clock.h"
#include "support/secure_random.h"

namespace tessavane::server {

namespace {

constexpr std::string_view kind_name(TokenKind kind) {
    // Any kind other than session is stored as login_challenge, and `find` maps the text back the
    // same way.
    return kind == TokenKind::session ? "session" : "login_challenge";
}

std::array<std::uint8_t, crypto_hash_sha256_BYTES> token_hash(std::string_view token) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    // Every lookup and delete goes by this digest, so a token is only ever found through its hash.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return digest;
}

bool looks_like_token(std::string_view token) {
    // Only 64 lowercase hex characters pass. Uppercase or any other text is refused before a query
    // runs.
    if (token.size() != 64) return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

IssuedToken TokenStore::issue(Database::Connection& c, std::int64_t user_ref, TokenKind kind, bool email_verified,
                              std::int64_t signed_in_at) {
    const std::int64_t now = unix_now();
    // At most kPruneBatch expired rows go per call, oldest expiry first. This bounds the pruning
    // work each issue does while the table still shrinks over time.
    c.prepare("DELETE FROM tokens WHERE token_hash IN "
              "(SELECT token_hash FROM tokens WHERE expires_at <= ? ORDER BY expires_at LIMIT ?)")
        .bind_all(now, std::int64_t{kPruneBatch})
        .run();

    const std::int64_t lifetime =
        kind == TokenKind::session ? lifetimes_.session_seconds : lifetimes_.challenge_seconds;
    // The expiry is now plus the lifetime. E.g. a session lifetime of 12 * 3600 = 43200 seconds
    // gives expires_at = now + 43200. The caller sees the token text once; only its digest is
    // written.
    IssuedToken issued{random_hex(32), lifetime};
    const auto digest = token_hash(issued.token);
    c.prepare("INSERT INTO tokens (token_hash, user_ref, kind, email_verified, expires_at, signed_in_at) "
              "VALUES (?, ?, ?, ?, ?, ?)")
        .bind_all(digest, user_ref, kind_name(kind), std::int64_t{email_verified ? 1 : 0}, now + lifetime,
                  signed_in_at)
        .run();
    return issued;
}

std::optional<TokenHolder> TokenStore::find(Database::Connection& c, std::string_view token) {
    if (!looks_like_token(token)) return std::nullopt;
    const auto digest = token_hash(token);
    auto statement = c.prepare(
        "SELECT t.user_ref, u.user_id, t.kind, t.email_verified, t.signed_in_at FROM tokens t "
        "JOIN users u ON u.id = t.user_ref "
        "WHERE t.token_hash = ? AND t.expires_at > ?");
    // Strictly greater than now, so a token at its expiry second is already dead, matching the
    // prune's <= now.
    statement.bind(1, digest).bind(2, unix_now());
    if (!statement.step()) return std::nullopt;
    TokenHolder holder;
    holder.user_ref = statement.column_int(0);
    holder.user_id = statement.column_text(1);
    // Any stored kind other than "session" reads as a login challenge.
    holder.kind = statement.column_text(2) == kind_name(TokenKind::session) ? TokenKind::session
                                                                            : TokenKind::login_challenge;
    holder.email_verified = statement.column_int(3) != 0;
    holder.signed_in_at = statement.column_int(4);
    return holder;
}

void TokenStore::revoke(Database::Connection& c, std::string_view token) {
    const auto digest = token_hash(token);
    // No format check here: text that was never issued matches no digest and deletes nothing.
    c.prepare("DELETE FROM tokens WHERE token_hash = ?").bind(1, digest).run();
}

void TokenStore::revoke_all(Database::Connection& c, std::int64_t user_ref) {
    c.prepare("DELETE FROM tokens WHERE user_ref = ?").bind(1, user_ref).run();
}

void TokenStore::revoke_all_except(Database::Connection& c, std::int64_t user_ref, std::string_view kept) {
    const auto digest = token_hash(kept);
    // Deletes every row of the user except the one whose digest matches `kept`. If `kept` is not
    // one of the user's tokens, all of the user's rows go.
    c.prepare("DELETE FROM tokens WHERE user_ref = ? AND token_hash <> ?").bind(1, user_ref).bind(2, digest).run();
}

}  // namespace tessavane::server
