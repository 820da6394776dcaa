#pragma once

#include <cstddef>
#include <string>

namespace tessavane::server {

// `byte_count` bytes from the system's secure random source, as lower-case hex.
std::string random_hex(std::size_t byte_count);

// A uniformly drawn decimal code of `digits` digits, leading zeros kept.
std::string random_decimal_code(int digits);

}  // namespace tessavane::server
