#pragma once
// The whole-file download: fetches every encrypted chunk of a transfer with parallel tasks,
// decrypts them, writes them in index order to the chosen file and answers with the SHA-256 of
// the plaintext.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "crypto/sha256.h"
#include "download/client_options.h"
#include "shell/app_handle.h"
#include "support/result.h"

namespace tessavane::download {

struct DownloadRequest {
  std::filesystem::path path;
  std::array<std::uint8_t, 32> key{};
  std::string file_id;
  std::string base_url;
  std::string auth_header;
  std::uint32_t total_chunks = 0;
  std::optional<std::uint64_t> expected_plain_size;
};

struct PipelineOptions {
  ClientOptions client;
  std::uint32_t tasks = 3;
  std::size_t channel_capacity = 32;
  // How far ahead of the next chunk to write a task may fetch: bounds the chunks held in memory.
  std::uint32_t window = 16;
};

inline constexpr const char* kProgressEvent = "decrypt-progress";

// Tasks run on the app's runtime; progress events go out through the app.
Result<crypto::Sha256Digest> download_and_decrypt(shell::AppHandle& app, const DownloadRequest& request,
                                                  const PipelineOptions& options = {});

}  // namespace tessavane::download
