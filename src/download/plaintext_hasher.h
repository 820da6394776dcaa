#pragma once
// The running SHA-256 of the written plaintext, fed on a thread of its own so that hashing one
// chunk overlaps with writing the next: the writer's pace is then that of the slower of the two,
// not of both in turn. Chunks are hashed in the order they are added; at most `max_queued` wait.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/sha256.h"

namespace tessavane::download {

class PlaintextHasher {
 public:
  using Chunk = std::shared_ptr<const std::vector<std::uint8_t>>;

  explicit PlaintextHasher(std::size_t max_queued = 2);
  ~PlaintextHasher();
  PlaintextHasher(const PlaintextHasher&) = delete;
  PlaintextHasher& operator=(const PlaintextHasher&) = delete;

  // Queues the chunk; waits while `max_queued` chunks are still waiting.
  void add(Chunk chunk);
  // The digest of every chunk added; waits until all are hashed.
  crypto::Sha256Digest digest();

 private:
  void run();

  const std::size_t max_queued_;
  crypto::Sha256 hash_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace tessavane::download
