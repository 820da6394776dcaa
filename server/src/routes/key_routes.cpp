/*
 * Serves two session-only routes over account public keys: a lookup that returns a user's KEM key
 * and, when present, DSA key as base64, and an upload that lets the signed-in user register their
 * own pair once. Both handlers are wrapped by session_route, so neither runs without a live
 * session token. The upload does its read, compare and write inside one database transaction.
 */
#include "routes/key_routes.h"

#include "accounts/account_store.h"
#include "accounts/key_sizes.h"
#include "http/json_body.h"
#include "routes/route_handler.h"

namespace tessavane::server {

namespace {

using nlohmann::json;
using Request = HttpRequest;

// GET /keys/{user_id}
Result<json> public_keys(ServerContext& ctx, const TokenHolder&, const Request& req) {
    // matches[1] is the segment captured by the {} of the /keys/{} pattern, the user id being
    // looked up.
    const std::string user_id = req.matches[1];
    auto account = ctx.db.read([&](Database::Connection& c) { return account_store::find(c, user_id); });
    // An account without a KEM key answers 404 exactly like a missing account; a DSA key alone
    // does not make it found.
    if (!account || account->keys.kem_public_key.empty()) return not_found("用户不存在或未登记公钥");
    json answer{{"user_id", account->user_id}, {"kem_public_key", encode_base64(account->keys.kem_public_key)}};
    if (!account->keys.dsa_public_key.empty()) answer["dsa_public_key"] = encode_base64(account->keys.dsa_public_key);
    return answer;
}

// POST /keys/upload
Result<json> upload_public_keys(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    auto body = JsonBody::parse(req);
    if (!body.ok()) return body.error();
    auto user_id = body.value().text("user_id", kMaxUserIdBytes, true);
    if (!user_id.ok()) return user_id.error();
    // Each key is decoded from base64 and checked against its fixed size; the first failing step
    // decides the error, in the order body, user id, KEM key, DSA key.
    auto kem = body.value().base64("kem_public_key", kKemPublicKeySize);
    if (!kem.ok()) return kem.error();
    auto dsa = body.value().base64("dsa_public_key", kDsaPublicKeySize);
    if (!dsa.ok()) return dsa.error();
    // Checked only after the body is fully valid, so a malformed body naming another user gets the
    // parse error rather than 403.
    if (user_id.value() != holder.user_id) return forbidden("只能登记自己账号的公钥");

    // Keys once registered are replaced only by a password reset, which needs the e-mail code;
    // a session that knows the password alone must not swap them. A retry of the same keys is fine.
    auto stored = ctx.db.transaction([&](Database::Connection& c) -> Result<Done> {
        auto account = account_store::find(c, holder.user_ref);
        if (!account) return unauthorized("未登录或登录已过期，请重新登录");
        const AccountKeys& keys = account->keys;
        // Keys are written only when both are still empty; an account with just one key set falls
        // to the comparison below and gets 409 unless both match.
        if (keys.kem_public_key.empty() && keys.dsa_public_key.empty()) {
            account_store::set_public_keys(c, holder.user_ref, kem.value(), dsa.value());
        } else if (keys.kem_public_key != kem.value() || keys.dsa_public_key != dsa.value()) {
            return conflict("该账号已登记公钥，不能替换；如需更换密钥，请通过邮箱验证重置密码");
        }
        return Done{};
    });
    if (!stored.ok()) return stored.error();
    return json{{"message", "公钥已登记"}, {"user_id", holder.user_id}};
}

}  // namespace

// Both routes need a session token, so even looking up another user's keys requires being signed
// in.
void register_key_routes(HttpServer& server, ServerContext& ctx) {
    server.Post("/keys/upload", session_route(ctx, upload_public_keys));
    server.Get("/keys/{}", session_route(ctx, public_keys));
}

}  // namespace tessavane::server
