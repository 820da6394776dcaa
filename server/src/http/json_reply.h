#pragma once

#include <nlohmann/json.hpp>

#include "http/http_response.h"
#include "support/result.h"

namespace tessavane::server {

void write_json(HttpResponse& res, const nlohmann::json& body, int status = 200);
// Every refusal is JSON {"detail": "..."} with a Chinese text; one that asks the client to wait
// says for how long (Retry-After).
void write_error(HttpResponse& res, const ApiError& error);
// The detail for a status that was set without one.
std::string default_detail(int status);

// Writes the value of a successful result, or its refusal.
inline void reply(HttpResponse& res, const Result<nlohmann::json>& result) {
    if (result.ok()) {
        write_json(res, result.value());
    } else {
        write_error(res, result.error());
    }
}

}  // namespace tessavane::server
