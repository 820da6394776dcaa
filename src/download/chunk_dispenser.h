#pragma once
// Hands out chunk indices to the download tasks: each index exactly once, in rising order, and
// never more than a fixed window ahead of the next chunk to write, so that chunks waiting for
// a slow lower index cannot pile up without bound.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace tessavane::download {

class ChunkDispenser {
 public:
  ChunkDispenser(std::uint32_t total_chunks, std::uint32_t window);

  // The next index to fetch; none once every index is handed out or the download is stopped.
  // Waits while the index is `window` or more ahead of the next chunk to write.
  std::optional<std::uint32_t> next();

  // The writer has written `chunks_written` chunks.
  void advance(std::uint32_t chunks_written);

  // No further index is handed out; waiting tasks wake and end.
  void stop();

 private:
  const std::uint32_t total_;
  const std::uint32_t window_;
  std::mutex mutex_;
  std::condition_variable moved_;
  std::uint64_t next_index_ = 0;  // wider than an index, so that drawing past the end never wraps
  std::uint64_t written_ = 0;
  bool stopped_ = false;
};

}  // namespace tessavane::download
