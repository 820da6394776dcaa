/*
 * Wraps the multipart parts that the HTTP layer already read into a FormBody, passing on any
 * refusal met while reading, and reads named parts as bounded UTF-8 text or as decimal numbers.
 */
#include "http/form_body.h"

#include "codec/identifiers.h"

namespace tessavane::server {

Result<FormBody> FormBody::of(const HttpRequest& req) {
    if (!req.is_multipart_form_data()) return bad_request("请求体必须是 multipart/form-data 表单");
    // A refusal met while reading the body keeps its own status and detail instead of becoming a
    // generic 400.
    if (req.form_refusal_status != 0) return ApiError{req.form_refusal_status, req.form_refusal};
    return FormBody(req.form_parts);
}

Result<std::string> FormBody::text(std::string_view name, std::size_t max_bytes) const {
    const auto found = parts_.find(std::string(name));
    if (found == parts_.end()) return bad_request("缺少表单字段 " + std::string(name));
    if (found->second.size() > max_bytes) return bad_request("表单字段 " + std::string(name) + " 过长");
    if (!is_valid_utf8(found->second)) return bad_request("表单字段 " + std::string(name) + " 不是有效的 UTF-8 文本");
    return found->second;
}

Result<std::int64_t> FormBody::decimal(std::string_view name) const {
    // The text is capped at 15 bytes before parsing, so a longer number is refused by text as too
    // long, before parse_decimal sees it.
    auto value = text(name, 15);
    if (!value.ok()) return value.error();
    const auto number = parse_decimal(value.value(), 15);
    if (!number) return bad_request("表单字段 " + std::string(name) + " 必须是非负整数");
    return *number;
}

}  // namespace tessavane::server
