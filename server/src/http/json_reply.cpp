#include "http/json_reply.h"

namespace tessavane::server {

void write_json(HttpResponse& res, const nlohmann::json& body, int status) {
    res.status = status;
    // Stored texts were checked as UTF-8 on the way in; replace keeps a stray byte from ever
    // turning an answer into an exception.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void write_error(HttpResponse& res, const ApiError& error) {
    write_json(res, nlohmann::json{{"detail", error.detail}}, error.status);
    if (error.retry_after_seconds > 0) res.set_header("Retry-After", std::to_string(error.retry_after_seconds));
}

std::string default_detail(int status) {
    switch (status) {
        case 400: return "请求格式错误";
        case 401: return "未登录或登录已过期，请重新登录";
        case 403: return "无权访问";
        case 404: return "接口不存在";
        case 405: return "不支持的请求方法";
        case 408: return "请求超时";
        case 413: return "请求体过大";
        case 414: return "请求地址过长";
        case 415: return "不支持的请求类型";
        case 416: return "请求范围无效";
        case 421: return "请求的主机名不属于本服务器";
        case 431: return "请求头过大";
        case 429: return "请求过于频繁，请稍后再试";
        case 503: return "服务暂不可用，请稍后再试";
        default: return status >= 500 ? "服务器内部错误" : "请求无法处理";
    }
}

}  // namespace tessavane::server
