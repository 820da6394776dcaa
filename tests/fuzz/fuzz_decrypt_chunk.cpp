// Opens arbitrary bytes as an encrypted chunk, and checks that whatever the input seals under
// either associated-data form opens to itself, while any changed byte makes it fail.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "crypto/chunk_aad.h"
#include "crypto/decrypt_chunk.h"

namespace {

using tessavane::crypto::ChunkKey;

const ChunkKey kKey = [] {
  ChunkKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return key;
}();

std::vector<std::uint8_t> seal(const std::string& aad, const std::vector<std::uint8_t>& iv,
                               const std::vector<std::uint8_t>& plaintext) {
  std::vector<std::uint8_t> chunk(iv);
  chunk.resize(12 + plaintext.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, kKey.data(), iv.data()) == 1 &&
      EVP_EncryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_EncryptUpdate(ctx, chunk.data() + 12, &length, plaintext.data(), static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, chunk.data() + 12 + plaintext.size(), &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, chunk.data() + 12 + plaintext.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) std::abort();
  return chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint32_t index = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  const bool legacy = data[4] & 1;
  const std::string file_id(reinterpret_cast<const char*>(data + 5), std::min<std::size_t>(size - 5, data[4] >> 1));
  const std::vector<std::uint8_t> rest(data + 5, data + size);

  // Arbitrary bytes: only ever one of the two error texts, never a crash.
  auto opened = tessavane::crypto::decrypt_chunk(kKey, file_id, index, rest);
  if (opened) {
    if (opened->size() != rest.size() - 28) std::abort();
  } else if (opened.error().text.rfind("块 " + std::to_string(index) + " ", 0) != 0) {
    std::abort();
  }

  // Sealed by a sender: opens to the same bytes; one flipped byte fails.
  const std::vector<std::uint8_t> iv(rest.size() >= 12 ? rest.begin() : rest.end(),
                                     rest.size() >= 12 ? rest.begin() + 12 : rest.end());
  if (iv.size() != 12) return 0;
  const std::string aad = legacy ? tessavane::crypto::legacy_chunk_aad(file_id, index)
                                 : tessavane::crypto::chunk_aad(file_id, index);
  auto sealed = seal(aad, iv, rest);
  auto round_trip = tessavane::crypto::decrypt_chunk(kKey, file_id, index, sealed);
  if (!round_trip || *round_trip != rest) std::abort();
  sealed[rest.size() % sealed.size()] ^= 0x01;
  if (tessavane::crypto::decrypt_chunk(kKey, file_id, index, sealed)) std::abort();
  return 0;
}
