/*
 * Parses a request body into a JSON object and reads typed members out of it, each reader giving
 * either the value or an ApiError for the caller to return. The required readers are built on the
 * optional ones, which treat absent and null alike, and for text also empty. One check therefore
 * decides what counts as missing for every kind of member.
 */
#include "http/json_body.h"

#include "codec/identifiers.h"

namespace tessavane::server {

Result<JsonBody> JsonBody::parse(const HttpRequest& req) {
    // Only a JSON type: a foreign page can post a form or plain text without asking first,
    // but not JSON, which needs a preflight that CORS refuses.
    if (req.media_type() != "application/json") {
        return ApiError{415, "请求体必须是 JSON（Content-Type: application/json）"};
    }
    // The size is checked before parsing, so a body over 64 KiB is never parsed and gets a 413
    // rather than a 400.
    if (req.body.size() > kMaxBytes) return payload_too_large("请求体过大");
    // With exceptions off (the third argument), malformed JSON gives a discarded value instead of
    // throwing, and the next line turns that into a 400.
    auto value = nlohmann::json::parse(req.body, nullptr, false);
    if (value.is_discarded()) return bad_request("请求体不是有效的 JSON");
    if (!value.is_object()) return bad_request("请求体必须是 JSON 对象");
    return JsonBody(std::move(value));
}

const nlohmann::json* JsonBody::member(std::string_view name) const {
    const auto it = object_.find(std::string(name));
    // A null member reads as absent, so {"x": null} and {} give every reader the same result.
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

Result<std::string> JsonBody::text(std::string_view name, std::size_t max_bytes, bool trimmed) const {
    auto value = optional_text(name, max_bytes, trimmed);
    if (!value.ok()) return value.error();
    if (!value.value()) return bad_request("缺少字段 " + std::string(name));
    return std::move(*value.value());
}

Result<std::optional<std::string>> JsonBody::optional_text(std::string_view name, std::size_t max_bytes,
                                                           bool trimmed) const {
    const nlohmann::json* value = member(name);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return bad_request("字段 " + std::string(name) + " 必须是字符串");
    std::string text = value->get<std::string>();
    // Trimming comes before both the length check and the empty check, so "   " read with trimming
    // counts as absent, and surrounding spaces never count against `max_bytes`.
    if (trimmed) text = std::string(trim(text));
    if (text.size() > max_bytes) return bad_request("字段 " + std::string(name) + " 过长");
    if (text.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

Result<Bytes> JsonBody::base64(std::string_view name, std::size_t size) const {
    auto value = optional_base64(name, size);
    if (!value.ok()) return value.error();
    if (!value.value()) return bad_request("缺少字段 " + std::string(name));
    return std::move(*value.value());
}

Result<std::optional<Bytes>> JsonBody::optional_base64(std::string_view name, std::size_t size) const {
    // Base64 of `size` bytes is exactly this long; anything longer is refused before decoding.
    auto text = optional_text(name, (size + 2) / 3 * 4);
    if (!text.ok()) return text.error();
    if (!text.value()) return std::optional<Bytes>();
    auto bytes = decode_base64_strict(*text.value());
    if (!bytes) return bad_request("字段 " + std::string(name) + " 不是合法的 base64");
    // A shorter text passes the cap above, so the exact size can only be enforced after decoding.
    if (bytes->size() != size) {
        return bad_request("字段 " + std::string(name) + " 长度错误，应为 " + std::to_string(size) + " 字节");
    }
    return std::optional<Bytes>(std::move(*bytes));
}

Result<bool> JsonBody::boolean(std::string_view name, bool fallback) const {
    const nlohmann::json* value = member(name);
    // Only a JSON boolean is accepted; a string such as "true" is refused with a 400.
    if (!value) return fallback;
    if (!value->is_boolean()) return bad_request("字段 " + std::string(name) + " 必须是布尔值");
    return value->get<bool>();
}

}  // namespace tessavane::server
