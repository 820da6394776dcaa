#pragma once
// The associated data that binds an encrypted chunk to its file and position. Senders seal under
// chunk_aad; readers also accept the older legacy_chunk_aad.

#include <cstdint>
#include <string>

namespace tessavane::crypto {

// "<file id>_<index>", the file id used verbatim.
std::string chunk_aad(const std::string& file_id, std::uint32_t chunk_index);

// "<file id>:chunk:<index>", written by older senders.
std::string legacy_chunk_aad(const std::string& file_id, std::uint32_t chunk_index);

}  // namespace tessavane::crypto
