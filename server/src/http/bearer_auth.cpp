/*
 * Pulls the bearer token out of the Authorization header and turns it into the token's holder with
 * one database read, answering 401 when there is no token, the token is not found, or its kind is
 * not the one the route needs.
 */
#include "http/bearer_auth.h"

#include <strings.h>

#include "codec/identifiers.h"

namespace tessavane::server {

std::string bearer_token(const HttpRequest& req) {
    const std::string header = req.get_header_value("Authorization");
    const std::string_view value = trim(header);
    constexpr std::string_view scheme = "Bearer ";
    // The scheme matches without regard to case and must be followed by at least one character, so
    // "Bearer " alone or "Basic abc" gives an empty token.
    if (value.size() <= scheme.size() || strncasecmp(value.data(), scheme.data(), scheme.size()) != 0) return {};
    return std::string(trim(value.substr(scheme.size())));
}

Result<TokenHolder> authenticate(const HttpRequest& req, Database& db, TokenStore& tokens, TokenKind kind) {
    const std::string token = bearer_token(req);
    if (token.empty()) return unauthorized("未登录或登录已过期，请重新登录");
    auto holder = db.read([&](Database::Connection& c) { return tokens.find(c, token); });
    if (!holder) return unauthorized("未登录或登录已过期，请重新登录");
    if (holder->kind != kind) {
        // A wrong kind gets its own message, depending on which kind the route wanted.
        return unauthorized(kind == TokenKind::session ? "登录尚未完成新设备验证，请先输入邮箱验证码"
                                                       : "该令牌不能用于新设备验证，请重新登录");
    }
    return std::move(*holder);
}

}  // namespace tessavane::server
