#pragma once

#include "http/http_request.h"
#include "http/http_response.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "support/result.h"

namespace tessavane::server {

// The JSON object of a request body, with typed readers that turn every missing, mistyped,
// oversized or malformed member into a 400 with a Chinese detail.
class JsonBody {
public:
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    static Result<JsonBody> parse(const HttpRequest& req);

    // A required text member of at most `max_bytes` bytes, trimmed when asked.
    Result<std::string> text(std::string_view name, std::size_t max_bytes, bool trimmed = false) const;
    // A text member that may be absent, null or empty (then nothing).
    Result<std::optional<std::string>> optional_text(std::string_view name, std::size_t max_bytes,
                                                     bool trimmed = false) const;
    // A required base64 member that decodes to exactly `size` bytes.
    Result<Bytes> base64(std::string_view name, std::size_t size) const;
    Result<std::optional<Bytes>> optional_base64(std::string_view name, std::size_t size) const;
    // A boolean member; absent or null gives `fallback`.
    Result<bool> boolean(std::string_view name, bool fallback) const;

private:
    explicit JsonBody(nlohmann::json object) : object_(std::move(object)) {}
    const nlohmann::json* member(std::string_view name) const;

    nlohmann::json object_;
};

}  // namespace tessavane::server
