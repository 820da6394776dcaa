#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace tessavane::assets {

// Decompresses one complete brotli stream (RFC 7932).
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace tessavane::assets
