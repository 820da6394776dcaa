#pragma once
// What a download task sends to the writer: a decrypted chunk, or the failure that ended it.

#include <cstdint>
#include <variant>
#include <vector>

#include "support/result.h"

namespace tessavane::download {

struct DeliveredChunk {
  std::uint32_t index = 0;
  std::vector<std::uint8_t> plaintext;
};

using ChunkOutcome = std::variant<DeliveredChunk, CommandError>;

}  // namespace tessavane::download
