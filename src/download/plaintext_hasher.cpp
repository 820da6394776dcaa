/*
 * One thread of its own hashes chunks taken from a bounded queue, sharing one mutex and one
 * condition variable with the callers. add blocks while the queue is full, and digest waits until
 * the queue is empty and no chunk is being hashed.
 */
#include "download/plaintext_hasher.h"

#include <utility>

namespace tessavane::download {

// A limit of zero becomes one, or add would wait forever.
PlaintextHasher::PlaintextHasher(std::size_t max_queued)
    : max_queued_(max_queued == 0 ? 1 : max_queued), thread_([this] { run(); }) {}

PlaintextHasher::~PlaintextHasher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Chunks still queued are dropped unhashed, which releases their buffers.
    queue_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void PlaintextHasher::add(Chunk chunk) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < max_queued_; });
  queue_.push_back(std::move(chunk));
  changed_.notify_all();
}

crypto::Sha256Digest PlaintextHasher::digest() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
  return hash_.digest();
}

void PlaintextHasher::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Chunk chunk = std::move(queue_.front());
    queue_.pop_front();
    // busy_ stops digest from returning while a chunk is hashed outside the lock.
    busy_ = true;
    lock.unlock();
    hash_.update(*chunk);
    // The chunk's reference is released before the lock is taken again.
    chunk.reset();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace tessavane::download
