/*
 * Formats both associated-data texts for a chunk; file "f" and index 7 give "f_7" and "f:chunk:7".
 */
#include "crypto/chunk_aad.h"

namespace tessavane::crypto {

std::string chunk_aad(const std::string& file_id, std::uint32_t chunk_index) {
  return file_id + "_" + std::to_string(chunk_index);
}

std::string legacy_chunk_aad(const std::string& file_id, std::uint32_t chunk_index) {
  return file_id + ":chunk:" + std::to_string(chunk_index);
}

}  // namespace tessavane::crypto
