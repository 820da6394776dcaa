#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessavane::server {

// The parts of a multipart form body, with readers that refuse missing, oversized or
// malformed parts with a 400.
class FormBody {
public:
    static Result<FormBody> of(const httplib::Request& req);

    // A required text part: well-formed UTF-8 of at most `max_bytes` bytes.
    Result<std::string> text(std::string_view name, std::size_t max_bytes) const;
    // A required decimal part of at most 15 digits.
    Result<std::int64_t> decimal(std::string_view name) const;
    // The raw bytes of a required part (a file part or a plain one).
    Result<const std::string*> bytes(std::string_view name) const;

private:
    explicit FormBody(const httplib::Request& req) : req_(req) {}
    const httplib::MultipartFormData* part(std::string_view name) const;

    const httplib::Request& req_;
};

}  // namespace tessavane::server
