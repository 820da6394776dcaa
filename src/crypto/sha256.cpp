/*
 * Incremental SHA-256 over one OpenSSL digest context, owned by a unique_ptr whose deleter frees
 * it: update feeds bytes in, and digest reads the hash of everything fed so far.
 */
#include "crypto/sha256.h"

#include <new>
#include <openssl/evp.h>

namespace tessavane::crypto {

void Sha256::ContextDeleter::operator()(void* ctx) const { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_.get()), EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_.get()), bytes.data(), bytes.size());
}

Sha256Digest Sha256::digest() const {
  Sha256Digest out{};
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  // Finalising a copy leaves the running context open, so update may still follow digest.
  EVP_MD_CTX_copy_ex(copy, static_cast<EVP_MD_CTX*>(ctx_.get()));
  unsigned int len = 0;
  EVP_DigestFinal_ex(copy, out.data(), &len);
  EVP_MD_CTX_free(copy);
  return out;
}

}  // namespace tessavane::crypto
