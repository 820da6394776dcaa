#include "commands/decrypt_and_write_chunk.h"

#include <utility>

#include "crypto/decrypt_chunk.h"

namespace tessavane {

Status decrypt_and_write_chunk(DecryptSession& session, std::uint32_t chunk_index, std::vector<std::uint8_t> chunk) {
  // A session whose file failed takes no more chunks: their bytes could never reach it.
  if (auto healthy = session.writer.status(); !healthy) return healthy;
  auto plaintext = crypto::decrypt_chunk(session.key, session.file_id, chunk_index, std::move(chunk));
  if (!plaintext) return std::move(plaintext).take_error();
  if (auto written = session.writer.write(*plaintext); !written) return written;
  session.plaintext_hash.update(*plaintext);
  return {};
}

}  // namespace tessavane
