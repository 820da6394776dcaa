#include "download/chunk_buffer_pool.h"

#include <utility>

namespace tessavane::download {

ChunkBufferPool::Buffer ChunkBufferPool::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_.empty()) return {};
  Buffer buffer = std::move(free_.back());
  free_.pop_back();
  return buffer;
}

void ChunkBufferPool::give_back(Buffer buffer) {
  if (buffer.capacity() == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(buffer));
}

std::shared_ptr<const ChunkBufferPool::Buffer> ChunkBufferPool::share(const std::shared_ptr<ChunkBufferPool>& pool,
                                                                      Buffer buffer) {
  return std::shared_ptr<const Buffer>(new Buffer(std::move(buffer)), [pool](const Buffer* held) {
    std::unique_ptr<Buffer> owned(const_cast<Buffer*>(held));
    // Letting go must not throw; a buffer the pool has no room to note is simply freed.
    try {
      if (pool) pool->give_back(std::move(*owned));
    } catch (...) {
    }
  });
}

}  // namespace tessavane::download
