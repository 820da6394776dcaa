#pragma once
// Downloads, decrypts and writes a whole file in one call, answering with the plaintext's SHA-256.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "shell/app_handle.h"
#include "support/result.h"

namespace tessavane {

struct StreamDecryptBatchArgs {
  std::string path;
  std::vector<std::uint8_t> aes_key;
  std::string file_id;
  std::string base_url;
  std::string auth_header;
  std::uint32_t total_chunks = 0;
  std::optional<std::uint64_t> expected_plain_size;
};

Result<crypto::Sha256Digest> stream_decrypt_batch(shell::AppHandle& app, StreamDecryptBatchArgs args);

}  // namespace tessavane
