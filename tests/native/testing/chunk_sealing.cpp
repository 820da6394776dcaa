/*
 * Helpers that build test input for chunk downloads: AES-256-GCM sealed chunks in the senders'
 * layout, repeatable filler bytes, fixed keys, and SHA-256 digests to compare against results.
 */
#include "testing/chunk_sealing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace tessavane::testing {

std::vector<std::uint8_t> seal_chunk(const ChunkKey& key, const std::string& file_id, std::uint32_t index,
                                     const std::vector<std::uint8_t>& plaintext, bool legacy_aad) {
  // For file id "f" and index 3 the associated data is "f_3", or "f:chunk:3" when legacy_aad is
  // set.
  std::string aad = file_id + (legacy_aad ? ":chunk:" : "_") + std::to_string(index);
  // Room for IV, ciphertext and tag: a 5-byte plaintext gives 33 bytes.
  std::vector<std::uint8_t> out(12 + plaintext.size() + 16);
  // The fresh random first 12 bytes serve as the GCM nonce in the init call below.
  if (RAND_bytes(out.data(), 12) != 1) throw std::runtime_error("RAND_bytes");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  // The associated data goes in through an update with a null output before the plaintext. GCM's
  // final step writes no bytes, so its output pointer is already where the ctrl call then puts the
  // 16-byte tag.
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(ctx, out.data() + 12, &length, plaintext.data(), static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, out.data() + 12 + plaintext.size(), &length) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + plaintext.size()) == 1;
  // The context is freed before any throw so neither path leaks it.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("sealing failed");
  return out;
}

std::vector<std::uint8_t> pattern_bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // The seed is mixed first so that neighbouring seeds start the linear congruential steps from
  // far-apart states.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    // Each byte is the top 8 bits of the state, which vary more than the low bits of such a step.
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

ChunkKey test_key(std::uint8_t seed) {
  ChunkKey key{};
  // Values wrap modulo 256: seed 7 gives 7, 20, 33, and 154 at index 31.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 13);
  return key;
}

std::array<std::uint8_t, 32> sha256_of(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace tessavane::testing
