#pragma once
// The JSON forms of command results.

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

namespace tessavane::bridge {

// Bytes go to the page as an array of numbers: 32 bytes give an array of 32 numbers.
nlohmann::json bytes_json(std::span<const std::uint8_t> bytes);

}  // namespace tessavane::bridge
