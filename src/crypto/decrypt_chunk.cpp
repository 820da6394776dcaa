#include "crypto/decrypt_chunk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include <openssl/evp.h>

#include "crypto/chunk_aad.h"

namespace tessavane::crypto {
namespace {

// The cipher's own word for a tag that does not verify; only the text before it is fixed.
constexpr const char* kAuthenticationFailedText = "aead authentication failed";

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// GCM streams, so a buffer longer than the interface's int length goes through in slices.
bool decrypt_into(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> ciphertext, std::vector<std::uint8_t>& out) {
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  for (std::size_t offset = 0; offset < ciphertext.size(); offset += kSlice) {
    const int slice = static_cast<int>(std::min(kSlice, ciphertext.size() - offset));
    int written = 0;
    if (EVP_DecryptUpdate(ctx, out.data() + offset, &written, ciphertext.data() + offset, slice) != 1 ||
        written != slice) {
      return false;
    }
  }
  return true;
}

// One AES-256-GCM opening attempt into `plaintext`, already of the ciphertext's length. The chunk
// itself is only read, so a second attempt starts again from the bytes as they came.
bool open_with_aad(const ChunkKey& key, std::span<const std::uint8_t> chunk, const std::string& aad,
                   std::vector<std::uint8_t>& plaintext) {
  const auto iv = chunk.first(kChunkIvSize);
  const auto ciphertext = chunk.subspan(kChunkIvSize, chunk.size() - kChunkOverhead);
  auto tag = chunk.last(kChunkTagSize);

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kChunkIvSize), nullptr) == 1 &&
         EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) == 1 &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                           static_cast<int>(aad.size())) == 1 &&
         decrypt_into(ctx.get(), ciphertext, plaintext) &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kChunkTagSize),
                             const_cast<std::uint8_t*>(tag.data())) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + plaintext.size(), &length) == 1;
}

}  // namespace

Status decrypt_chunk_into(const ChunkKey& key, const std::string& file_id, std::uint32_t chunk_index,
                          std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& plaintext) {
  const std::string index_text = std::to_string(chunk_index);
  if (chunk.size() < kChunkOverhead) {
    plaintext.clear();
    return error("块 " + index_text + " 长度异常: " + std::to_string(chunk.size()));
  }
  plaintext.resize(chunk.size() - kChunkOverhead);
  for (const std::string& aad : {chunk_aad(file_id, chunk_index), legacy_chunk_aad(file_id, chunk_index)}) {
    if (open_with_aad(key, chunk, aad, plaintext)) return {};
  }
  // Bytes that did not authenticate are never handed on.
  plaintext.clear();
  return error("块 " + index_text + " 解密失败: " + kAuthenticationFailedText);
}

Result<std::vector<std::uint8_t>> decrypt_chunk(const ChunkKey& key, const std::string& file_id,
                                                std::uint32_t chunk_index, std::vector<std::uint8_t> chunk) {
  const std::vector<std::uint8_t> taken = std::move(chunk);
  std::vector<std::uint8_t> plaintext;
  if (auto opened = decrypt_chunk_into(key, file_id, chunk_index, taken, plaintext); !opened) {
    return std::move(opened).take_error();
  }
  return plaintext;
}

}  // namespace tessavane::crypto
