#pragma once

#include "http/http_request.h"
#include "http/http_response.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessavane::server {

// The text parts of a multipart form body (the first part of each name), with readers that
// refuse missing, oversized or malformed parts with a 400.
class FormBody {
public:
    explicit FormBody(std::map<std::string, std::string> parts) : parts_(std::move(parts)) {}
    // The parts of a body that the HTTP library has read whole.
    static Result<FormBody> of(const HttpRequest& req);

    // A required text part: well-formed UTF-8 of at most `max_bytes` bytes.
    Result<std::string> text(std::string_view name, std::size_t max_bytes) const;
    // A required decimal part of at most 15 digits.
    Result<std::int64_t> decimal(std::string_view name) const;

private:
    std::map<std::string, std::string> parts_;
};

}  // namespace tessavane::server
