/*
 * Runs the PBKDF2-HMAC-SHA256 function against known answers for a single 32-byte block. Among
 * them are an 80 000-iteration case and an empty password and salt. Inputs are passed as byte
 * views over string literals, and the derived key is compared as lower-case hex.
 */
#include "crypto/pbkdf2_sha256.h"

#include <string_view>

#include <gtest/gtest.h>

namespace tessavane::crypto {
namespace {

// Views the string's own bytes without copying them, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes the high nibble and then the low one, so 0xAB becomes "ab" and 0x05 becomes "05".
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// RFC 7914 section 11, PBKDF2-HMAC-SHA256: the first 32 bytes of each 64-byte answer are the
// whole single-block key.
TEST(Pbkdf2Sha256, MatchesTheRfc7914Vectors) {
  struct Case {
    std::string_view password, salt;
    std::uint32_t iterations;
    std::string_view key_hex;
  };
  const Case cases[] = {
      {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
      {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
  };
  for (const auto& c : cases) {
    auto key = pbkdf2_sha256(bytes_of(c.password), bytes_of(c.salt), c.iterations);
    ASSERT_TRUE(key) << key.error().text;
    EXPECT_EQ(hex(*key), c.key_hex) << c.password;
  }
}

TEST(Pbkdf2Sha256, AcceptsEmptyPasswordAndSalt) {
  // Empty spans for both inputs must still give a key, not an error.
  auto key = pbkdf2_sha256({}, {}, 1);
  ASSERT_TRUE(key) << key.error().text;
  // Python: hashlib.pbkdf2_hmac("sha256", b"", b"", 1).hex()
  EXPECT_EQ(hex(*key), "f7ce0b653d2d72a4108cf5abe912ffdd777616dbbb27a70e8204f3ae2d0f6fad");
}

}  // namespace
}  // namespace tessavane::crypto
