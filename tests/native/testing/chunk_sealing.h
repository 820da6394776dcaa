#pragma once
// Seals test data the way senders do: IV (12) ‖ AES-256-GCM ciphertext ‖ tag (16), with the
// associated data "<file id>_<index>" (or the older "<file id>:chunk:<index>").

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessavane::testing {

using ChunkKey = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::uint8_t> seal_chunk(const ChunkKey& key, const std::string& file_id, std::uint32_t index,
                                     const std::vector<std::uint8_t>& plaintext, bool legacy_aad = false);

// Deterministic filler bytes, different for each seed.
std::vector<std::uint8_t> pattern_bytes(std::size_t size, std::uint32_t seed);

ChunkKey test_key(std::uint8_t seed = 7);

// SHA-256 of bytes, for comparing with a command's digest.
std::array<std::uint8_t, 32> sha256_of(const std::vector<std::uint8_t>& bytes);

}  // namespace tessavane::testing
