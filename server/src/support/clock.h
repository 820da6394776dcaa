#pragma once

#include <cstdint>
#include <string>

namespace tessavane::server {

// Seconds since 1970-01-01 UTC.
std::int64_t unix_now();

// ISO 8601 UTC text of a unix time, for example "2025-03-07T01:05:01Z".
std::string iso8601_utc(std::int64_t unix_seconds);

}  // namespace tessavane::server
