/*
 * Reads the wall clock as whole unix seconds and formats unix seconds as UTC ISO 8601 text.
 */
#include "support/clock.h"

#include <chrono>
#include <ctime>

namespace tessavane::server {

std::int64_t unix_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso8601_utc(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    // The 20 characters of the result plus the terminator fit the 32-byte buffer for four-digit
    // years.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace tessavane::server
