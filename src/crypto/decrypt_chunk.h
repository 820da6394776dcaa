#pragma once
// Opens one encrypted chunk: IV (12 bytes) ‖ AES-256-GCM ciphertext ‖ tag (16 bytes), authenticated
// under chunk_aad first and legacy_chunk_aad second.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"

namespace tessavane::crypto {

using ChunkKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kChunkIvSize = 12;
inline constexpr std::size_t kChunkTagSize = 16;
inline constexpr std::size_t kChunkOverhead = kChunkIvSize + kChunkTagSize;
inline constexpr std::size_t kChunkPlainSize = 5'242'880;

// The plaintext, or "块 <index> 长度异常: <length>" / "块 <index> 解密失败: <reason>". Keeps no state;
// safe to call from any thread. The chunk is taken over and released in every outcome.
Result<std::vector<std::uint8_t>> decrypt_chunk(const ChunkKey& key, const std::string& file_id,
                                                std::uint32_t chunk_index, std::vector<std::uint8_t> chunk);

// The same opening for callers that reuse their buffers: the chunk is only read, and the plaintext
// goes into `plaintext`, resized to its length (empty on failure). Resizing a buffer that already
// held a chunk costs nothing, where a fresh 5 MiB buffer must be faulted in and zeroed.
Status decrypt_chunk_into(const ChunkKey& key, const std::string& file_id, std::uint32_t chunk_index,
                          std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& plaintext);

}  // namespace tessavane::crypto
