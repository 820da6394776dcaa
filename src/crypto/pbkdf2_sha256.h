#pragma once
// PBKDF2-HMAC-SHA-256 (RFC 8018) through OpenSSL's KDF interface.

#include <array>
#include <cstdint>
#include <span>

#include "support/result.h"

namespace tessavane::crypto {

using DerivedKey = std::array<std::uint8_t, 32>;

// A 32-byte key; any password and salt length, any iteration count of at least 1.
Result<DerivedKey> pbkdf2_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                 std::uint32_t iterations);

}  // namespace tessavane::crypto
