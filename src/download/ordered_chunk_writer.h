#pragma once
// Writes decrypted chunks strictly in index order. Chunks that arrive before every lower index is
// written wait in an ordered map; each chunk written also feeds the running SHA-256 (hashed
// alongside the next write) and is reported to the progress callback as (chunks written, total).
// A chunk's buffer goes back to the pool, when there is one, once it is written and hashed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "crypto/sha256.h"
#include "download/chunk_buffer_pool.h"
#include "download/plaintext_hasher.h"
#include "io/buffered_file_writer.h"
#include "support/result.h"

namespace tessavane::download {

class OrderedChunkWriter {
 public:
  using ProgressCallback = std::function<void(std::uint32_t done, std::uint32_t total)>;

  OrderedChunkWriter(io::BufferedFileWriter& writer, std::uint32_t total_chunks, ProgressCallback on_written,
                     std::shared_ptr<ChunkBufferPool> buffers = nullptr);

  // Takes chunk `index`, then writes every chunk that is now next in order.
  Status accept(std::uint32_t index, std::vector<std::uint8_t> plaintext);

  bool complete() const { return chunks_written_ >= total_; }
  std::uint32_t chunks_written() const { return chunks_written_; }
  std::uint64_t bytes_written() const { return bytes_written_; }
  std::size_t chunks_waiting() const { return early_chunks_.size(); }
  // Waits for the hashing of every chunk written.
  crypto::Sha256Digest digest() { return hash_.digest(); }

 private:
  io::BufferedFileWriter& writer_;
  std::uint32_t total_;
  ProgressCallback on_written_;
  std::shared_ptr<ChunkBufferPool> buffers_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> early_chunks_;
  std::uint32_t chunks_written_ = 0;
  std::uint64_t bytes_written_ = 0;
  PlaintextHasher hash_;
};

}  // namespace tessavane::download
