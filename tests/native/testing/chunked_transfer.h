#pragma once
// A transfer as the server holds it: a plaintext cut into chunks, each sealed with the file's key
// and served by a ChunkServer at /files/download/<file id>/chunk/<index>.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/chunk_sealing.h"
#include "testing/chunk_server.h"

namespace tessavane::testing {

struct ChunkedTransfer {
  std::string file_id;
  ChunkKey key{};
  std::uint32_t chunks = 0;
  std::vector<std::uint8_t> plaintext;

  // The request target of chunk `index` (the file id percent-encoded as the client sends it).
  std::string target(std::uint32_t index) const;
};

// Publishes `chunks` chunks of `chunk_size` plaintext bytes, the last one `last_chunk_size` bytes
// (chunk_size when 0).
ChunkedTransfer publish_transfer(ChunkServer& server, std::uint32_t chunks, std::size_t chunk_size,
                                 std::size_t last_chunk_size = 0,
                                 std::string file_id = "5b7e0c2a-8d41-4f6e-9a3b-1c2d3e4f5a6b");

}  // namespace tessavane::testing
