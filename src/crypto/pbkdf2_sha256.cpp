/*
 * Derives a fixed-size key with PBKDF2-HMAC-SHA256 through OpenSSL's provider KDF interface. The
 * algorithm is fetched and a context is made. The password, salt, iteration count, digest name and
 * PKCS#5 flag then go as one parameter array into a single derive call. Both handles are freed by
 * the deleter on every return path. Any failure becomes an error carrying the first queued OpenSSL
 * error text.
 */
#include "crypto/pbkdf2_sha256.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace tessavane::crypto {
namespace {

struct KdfDeleter {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

// OpenSSL takes an octet string by address; an empty one still needs a valid address.
OSSL_PARAM octets(const char* name, std::span<const std::uint8_t> bytes) {
  // The static byte has an address that stays valid after the call returns; the length passed is
  // still zero.
  static const std::uint8_t kNothing = 0;
  const void* data = bytes.empty() ? &kNothing : bytes.data();
  return OSSL_PARAM_construct_octet_string(name, const_cast<void*>(data), bytes.size());
}

std::string openssl_error_text() {
  // ERR_get_error takes the oldest queued error, and clearing the queue keeps leftover entries
  // from showing up in a later failure's text.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  // This covers the case where a call failed without queuing any error.
  if (code == 0) return "key derivation failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

Result<DerivedKey> pbkdf2_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                 std::uint32_t iterations) {
  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr));
  if (!kdf) return error(openssl_error_text());
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return error(openssl_error_text());

  // The parameter is read by address as a 64-bit value, so the count is widened into a local that
  // lives until the derive call.
  std::uint64_t iteration_count = iterations;
  int compliance_checks_off = 1;  // PKCS#5 mode: no SP 800-132 minimums on salt or iterations
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      octets(OSSL_KDF_PARAM_PASSWORD, password),
      octets(OSSL_KDF_PARAM_SALT, salt),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iteration_count),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &compliance_checks_off),
      OSSL_PARAM_construct_end(),
  };
  // The output length is the size of DerivedKey, so the array type alone fixes how many bytes are
  // derived.
  DerivedKey key{};
  if (EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) != 1) return error(openssl_error_text());
  return key;
}

}  // namespace tessavane::crypto
