#pragma once
// Plaintext buffers handed round within one download: the writer gives each chunk's buffer back
// once it is written and hashed, and the next decryption takes it again. A fresh 5 MiB buffer per
// chunk would be faulted in page by page and zeroed before it held a byte.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tessavane::download {

class ChunkBufferPool {
 public:
  using Buffer = std::vector<std::uint8_t>;

  // A buffer given back earlier, with the size and bytes its last user left (so that resizing it
  // to the next chunk's length costs nothing), or an empty one when none is free.
  Buffer take();
  void give_back(Buffer buffer);

  // A shared hold on `buffer` that gives it back to the pool when its last holder lets go.
  static std::shared_ptr<const Buffer> share(const std::shared_ptr<ChunkBufferPool>& pool, Buffer buffer);

 private:
  std::mutex mutex_;
  std::vector<Buffer> free_;
};

}  // namespace tessavane::download
