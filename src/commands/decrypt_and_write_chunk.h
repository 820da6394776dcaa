#pragma once
// Opens one encrypted chunk with the session's key and file id, writes its plaintext after
// everything written before and feeds it to the session's running SHA-256.

#include <cstdint>
#include <vector>

#include "commands/decrypt_session.h"
#include "support/result.h"

namespace tessavane {

// The caller holds the session's lock. A failed decryption changes nothing in the session; a
// failed write leaves the hash without this chunk.
Status decrypt_and_write_chunk(DecryptSession& session, std::uint32_t chunk_index, std::vector<std::uint8_t> chunk);

}  // namespace tessavane
