/*
 * Copies the command's arguments into a download request and answers whatever the download
 * pipeline returns, either the plaintext digest or its error.
 */
#include "commands/stream_decrypt_batch.h"

#include <algorithm>
#include <utility>

#include "download/download_pipeline.h"

namespace tessavane {

Result<crypto::Sha256Digest> stream_decrypt_batch(shell::AppHandle& app, StreamDecryptBatchArgs args) {
  download::DownloadRequest request;
  // A key whose length differs from the request's key array is rejected before the copy, so
  // std::copy cannot run past it.
  if (args.aes_key.size() != request.key.size()) return error("aes_key 须为 32 字节");
  std::copy(args.aes_key.begin(), args.aes_key.end(), request.key.begin());
  request.path = std::move(args.path);
  request.file_id = std::move(args.file_id);
  request.base_url = std::move(args.base_url);
  request.auth_header = std::move(args.auth_header);
  request.total_chunks = args.total_chunks;
  request.expected_plain_size = args.expected_plain_size;
  return download::download_and_decrypt(app, request);
}

}  // namespace tessavane
