#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tessavane::server {

// A refusal that reaches the client as an HTTP status and a `detail` text.
struct ApiError {
    int status = 400;
    std::string detail;
    std::int64_t retry_after_seconds = 0;  // a 429's Retry-After; 0: none
};

// Marks a successful step that carries no value.
struct Done {};

// Either a value or the ApiError that explains why there is none. Request handling passes
// refusals up as values; only faults of the machine (a broken database) travel as exceptions.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(ApiError error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const ApiError& error() const { return std::get<ApiError>(state_); }

private:
    std::variant<T, ApiError> state_;
};

inline ApiError bad_request(std::string detail) { return {400, std::move(detail)}; }
inline ApiError unauthorized(std::string detail) { return {401, std::move(detail)}; }
inline ApiError forbidden(std::string detail) { return {403, std::move(detail)}; }
inline ApiError not_found(std::string detail) { return {404, std::move(detail)}; }
inline ApiError conflict(std::string detail) { return {409, std::move(detail)}; }
inline ApiError payload_too_large(std::string detail) { return {413, std::move(detail)}; }
inline ApiError too_many_requests(std::string detail, std::int64_t retry_after_seconds) {
    return {429, std::move(detail), retry_after_seconds};
}
inline ApiError service_unavailable(std::string detail) { return {503, std::move(detail)}; }

}  // namespace tessavane::server
