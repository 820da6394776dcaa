/*
 * Draws randomness from libsodium: hex strings of random bytes and decimal codes of uniformly
 * drawn digits.
 */
#include "support/secure_random.h"

#include <sodium.h>

#include <vector>

namespace tessavane::server {

std::string random_hex(std::size_t byte_count) {
    std::vector<unsigned char> bytes(byte_count);
    randombytes_buf(bytes.data(), bytes.size());
    // bin2hex writes two characters per byte plus a terminating NUL, which pop_back then removes.
    std::string hex(byte_count * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    // The raw bytes are wiped from memory once the hex copy exists.
    sodium_memzero(bytes.data(), bytes.size());
    return hex;
}

std::string random_decimal_code(int digits) {
    std::string code;
    code.reserve(static_cast<std::size_t>(digits));
    for (int i = 0; i < digits; ++i) {
        // randombytes_uniform avoids the modulo bias of a plain remainder.
        code.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    }
    return code;
}

}  // namespace tessavane::server
