/*
 * Publishes chunked test transfers: each chunk's patterned plaintext is sealed with one test key,
 * the file id and its index, then served at the path target() builds, while the joined plaintext
 * is kept for checks.
 */
#include "testing/chunked_transfer.h"

#include "download/chunk_url.h"

namespace tessavane::testing {

std::string ChunkedTransfer::target(std::uint32_t index) const {
  return "/files/download/" + download::percent_encode_segment(file_id) + "/chunk/" + std::to_string(index);
}

ChunkedTransfer publish_transfer(ChunkServer& server, std::uint32_t chunks, std::size_t chunk_size,
                                 std::size_t last_chunk_size, std::string file_id) {
  ChunkedTransfer transfer;
  transfer.file_id = std::move(file_id);
  transfer.key = test_key();
  transfer.chunks = chunks;
  for (std::uint32_t i = 0; i < chunks; ++i) {
    // Only the final chunk can take last_chunk_size: with chunks 3, chunk_size 10 and
    // last_chunk_size 4 the sizes are 10, 10, 4, and a zero last size gives 10, 10, 10.
    std::size_t size = (i + 1 == chunks && last_chunk_size != 0) ? last_chunk_size : chunk_size;
    auto plain = pattern_bytes(size, i + 1);
    server.serve(transfer.target(i), seal_chunk(transfer.key, transfer.file_id, i, plain));
    transfer.plaintext.insert(transfer.plaintext.end(), plain.begin(), plain.end());
  }
  return transfer;
}

}  // namespace tessavane::testing
