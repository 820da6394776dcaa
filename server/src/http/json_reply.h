#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace tessavane::server {

void write_json(httplib::Response& res, const nlohmann::json& body, int status = 200);
// Every refusal is JSON {"detail": "..."} with a Chinese text.
void write_error(httplib::Response& res, const ApiError& error);
// The detail for a status that was set without one (the HTTP library's own refusals).
std::string default_detail(int status);

// Writes the value of a successful result, or its refusal.
inline void reply(httplib::Response& res, const Result<nlohmann::json>& result) {
    if (result.ok()) {
        write_json(res, result.value());
    } else {
        write_error(res, result.error());
    }
}

}  // namespace tessavane::server
