#pragma once
// The body of one download task: draws chunk indices, fetches and decrypts each chunk and sends
// it to the writer, until no index is left, a chunk fails or the writer is gone.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "download/bounded_channel.h"
#include "download/chunk_buffer_pool.h"
#include "download/chunk_dispenser.h"
#include "download/chunk_http_client.h"
#include "download/chunk_outcome.h"

namespace tessavane::download {

// What each task holds: its own copies of the call's texts and key, shared references to the
// index dispenser, the client and the plaintext buffers.
struct ChunkTask {
  std::string base_url;  // without trailing slashes
  std::string file_id;
  std::string auth_header;  // as given; trimmed per request
  std::array<std::uint8_t, 32> key{};
  std::shared_ptr<ChunkDispenser> next_index;
  std::shared_ptr<ChunkHttpClient> client;
  std::shared_ptr<ChunkBufferPool> buffers;  // none: every plaintext gets a new buffer
};

void chunk_fetch_worker(ChunkTask task, BoundedChannel<ChunkOutcome>::Sender sender);

}  // namespace tessavane::download
