/*
 * Checks derive_key_pbkdf2, which takes a base64 password, a base64 salt and an iteration count
 * and answers a 32-byte key as padded base64. The tests cover a fixed expected key, zero
 * iterations, empty inputs, the 64-byte block rule for long passwords and the order in which
 * malformed base64 is reported.
 */
#include "commands/derive_key_pbkdf2.h"

#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "testing/chunk_sealing.h"

namespace tessavane {
namespace {

// Inputs are encoded with the same base64 codec the command decodes with.
std::string b64(const std::vector<std::uint8_t>& bytes) { return crypto::encode_base64(bytes); }
std::string b64(std::string_view text) { return b64(std::vector<std::uint8_t>(text.begin(), text.end())); }

TEST(DeriveKeyPbkdf2, AnswersThe32ByteKeyAsPaddedBase64) {
  auto key = derive_key_pbkdf2(b64("passwd"), b64("salt"), 1);
  ASSERT_TRUE(key) << key.error().text;
  EXPECT_EQ(*key, "VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=");  // RFC 7914 section 11
}

TEST(DeriveKeyPbkdf2, ZeroIterationsCountAsOne) {
  // Zero iterations are not refused; they give the same key as one iteration.
  EXPECT_EQ(*derive_key_pbkdf2(b64("pw"), b64("salt"), 0), *derive_key_pbkdf2(b64("pw"), b64("salt"), 1));
}

TEST(DeriveKeyPbkdf2, EmptyPasswordAndSaltGiveAKey) {
  auto key = derive_key_pbkdf2("", "", 1);
  ASSERT_TRUE(key) << key.error().text;
  // 32 bytes encode to 44 base64 characters, the last being one padding sign.
  EXPECT_EQ(key->size(), 44u);
  EXPECT_EQ(key->back(), '=');
}

TEST(DeriveKeyPbkdf2, PasswordsLongerThanABlockAreHashedFirst) {
  // 65 bytes exceed the 64-byte block, so the key must equal the one derived from the SHA-256 of
  // that password.
  const std::vector<std::uint8_t> long_password(65, 'x');
  const auto digest = testing::sha256_of(long_password);
  EXPECT_EQ(*derive_key_pbkdf2(b64(long_password), b64("salt"), 3),
            *derive_key_pbkdf2(b64(std::vector<std::uint8_t>(digest.begin(), digest.end())), b64("salt"), 3));
  // 64 bytes fit the block and are used as they are.
  const std::vector<std::uint8_t> block_password(64, 'x');
  const auto block_digest = testing::sha256_of(block_password);
  EXPECT_NE(*derive_key_pbkdf2(b64(block_password), b64("salt"), 3),
            *derive_key_pbkdf2(b64(std::vector<std::uint8_t>(block_digest.begin(), block_digest.end())), b64("salt"), 3));
}

TEST(DeriveKeyPbkdf2, MalformedBase64IsReportedPasswordFirst) {
  struct Case {
    std::string password, salt, text;
  };
  // The password is decoded before the salt, so its error wins, and a salt error shows only once
  // the password decodes. The symbol is the character code and the offset its position: a newline
  // is code 10 at offset 8, and a dash is 45 at offset 4.
  const Case cases[] = {
      {"cGFzc3dk\n", "c2FsdA", "Invalid symbol 10, offset 8."},
      {"cGFzc3dk", "c2FsdA", "Invalid padding"},
      {"cGFzc3dk", "c2Fs-A==", "Invalid symbol 45, offset 4."},
      {"cA", "@@@@", "Invalid padding"},
  };
  for (const auto& c : cases) {
    auto key = derive_key_pbkdf2(c.password, c.salt, 1);
    ASSERT_FALSE(key) << c.password << " / " << c.salt;
    EXPECT_EQ(key.error().text, c.text);
  }
}

}  // namespace
}  // namespace tessavane
