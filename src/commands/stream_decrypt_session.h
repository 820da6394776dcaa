#pragma once
// The step-by-step decryption session: open an output file, feed one chunk's ciphertext, decrypt
// and write it, and finally close the file and answer the plaintext's SHA-256.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/stream_decrypt_state.h"
#include "crypto/sha256.h"
#include "support/result.h"

namespace tessavane {

Status stream_decrypt_open(StreamDecryptState& state, const std::string& path,
                           const std::vector<std::uint8_t>& aes_key, const std::string& file_id);
Status stream_decrypt_append_ciphertext(StreamDecryptState& state, const std::vector<std::uint8_t>& data);
Status stream_decrypt_flush_chunk(StreamDecryptState& state, std::uint32_t chunk_index);
Result<crypto::Sha256Digest> stream_decrypt_end(StreamDecryptState& state);

}  // namespace tessavane
