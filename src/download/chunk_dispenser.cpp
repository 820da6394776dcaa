/*
 * Hands out rising chunk indices under one mutex. next waits until the written count, raised by
 * advance, brings its index inside the window; stop wakes every waiter.
 */
#include "download/chunk_dispenser.h"

#include <algorithm>

namespace tessavane::download {

ChunkDispenser::ChunkDispenser(std::uint32_t total_chunks, std::uint32_t window)
    : total_(total_chunks), window_(std::max<std::uint32_t>(window, 1)) {}

std::optional<std::uint32_t> ChunkDispenser::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_ || next_index_ >= total_) return std::nullopt;
  std::uint64_t index = next_index_++;
  // The index is claimed before waiting, so each waiter holds its own index. With window 4 and 2
  // written, index 6 waits until written reaches 3.
  moved_.wait(lock, [&] { return stopped_ || index < written_ + window_; });
  if (stopped_) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

void ChunkDispenser::advance(std::uint32_t chunks_written) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = chunks_written;
  }
  moved_.notify_all();
}

void ChunkDispenser::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  moved_.notify_all();
}

}  // namespace tessavane::download
