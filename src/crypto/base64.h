#pragma once
// Standard base64 (RFC 4648 section 4) with "=" padding, through OpenSSL. Decoding is strict and
// canonical, and names the first fault it finds.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tessavane::crypto {

std::string encode_base64(std::span<const std::uint8_t> bytes);

// Refuses blanks, line breaks, the URL-safe alphabet, missing or misplaced padding and non-zero
// unused bits, with "Invalid symbol B, offset N.", "Invalid input length: N", "Invalid padding" or
// "Invalid last symbol B, offset N." (tested in that order). The empty text is zero bytes.
Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace tessavane::crypto
