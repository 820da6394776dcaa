/*
 * Decodes both base64 inputs, derives the key and encodes it back to base64. OPENSSL_cleanse wipes
 * the decoded password on every path after it exists, and wipes the raw key once its text is made.
 */
#include "commands/derive_key_pbkdf2.h"

#include <openssl/crypto.h>

#include "crypto/base64.h"
#include "crypto/pbkdf2_sha256.h"

namespace tessavane {

Result<std::string> derive_key_pbkdf2(const std::string& password_base64, const std::string& salt_base64,
                                      std::uint32_t iterations) {
  auto password = crypto::decode_base64_strict(password_base64);
  if (!password) return std::move(password).take_error();
  auto salt = crypto::decode_base64_strict(salt_base64);
  if (!salt) {
    OPENSSL_cleanse(password->data(), password->size());
    return std::move(salt).take_error();
  }
  // Example: iterations 0 is passed as 1, so PBKDF2 always runs at least one round.
  auto key = crypto::pbkdf2_sha256(*password, *salt, iterations == 0 ? 1 : iterations);
  OPENSSL_cleanse(password->data(), password->size());
  if (!key) return std::move(key).take_error();
  std::string text = crypto::encode_base64(*key);
  OPENSSL_cleanse(key->data(), key->size());
  return text;
}

}  // namespace tessavane
