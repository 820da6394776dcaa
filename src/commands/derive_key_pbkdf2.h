#pragma once
// Turns a password and a salt (both standard base64) into a 32-byte PBKDF2-HMAC-SHA-256 key, answered
// as standard base64. The front end falls back to the web view's own PBKDF2 on failure, so both
// must give the same bytes.

#include <cstdint>
#include <string>

#include "support/result.h"

namespace tessavane {

// Iterations 0 counts as 1. Fails only on malformed base64, naming the password first.
Result<std::string> derive_key_pbkdf2(const std::string& password_base64, const std::string& salt_base64,
                                      std::uint32_t iterations);

}  // namespace tessavane
