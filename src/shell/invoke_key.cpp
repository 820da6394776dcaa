/*
 * Makes the per-run invoke key from 16 bytes of OpenSSL randomness, each byte written as two hex
 * digits, and compares keys with CRYPTO_memcmp.
 */
#include "shell/invoke_key.h"

#include <array>
#include <cstdint>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "support/fatal.h"

namespace tessavane::shell {

std::string new_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // No key is made from a failed draw; the program stops instead.
    fatal("unable to draw the invoke key from the system's random source");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (auto b : bytes) {
    // High nibble first, e.g. byte 0xA7 gives "a7".
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

bool invoke_keys_equal(std::string_view a, std::string_view b) {
  // Unequal lengths return at once; only the contents are compared in constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tessavane::shell
