#include "download/ordered_chunk_writer.h"

#include <memory>
#include <utility>

namespace tessavane::download {

OrderedChunkWriter::OrderedChunkWriter(io::BufferedFileWriter& writer, std::uint32_t total_chunks,
                                       ProgressCallback on_written, std::shared_ptr<ChunkBufferPool> buffers)
    : writer_(writer), total_(total_chunks), on_written_(std::move(on_written)), buffers_(std::move(buffers)) {}

Status OrderedChunkWriter::accept(std::uint32_t index, std::vector<std::uint8_t> plaintext) {
  early_chunks_.insert_or_assign(index, std::move(plaintext));
  while (!complete()) {
    auto next = early_chunks_.find(chunks_written_);
    if (next == early_chunks_.end()) break;
    // Written here and hashed alongside; whichever finishes last gives the buffer back.
    auto chunk = ChunkBufferPool::share(buffers_, std::move(next->second));
    early_chunks_.erase(next);
    // Hashing starts before the write; a chunk that fails to write ends the call, digest unseen.
    hash_.add(chunk);
    if (auto written = writer_.write(*chunk); !written) return written;
    bytes_written_ += chunk->size();
    ++chunks_written_;
    if (on_written_) on_written_(chunks_written_, total_);
  }
  return {};
}

}  // namespace tessavane::download
