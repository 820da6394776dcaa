#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessavane::server {

using Bytes = std::vector<std::uint8_t>;

// Standard base64 (RFC 4648 alphabet, padded).
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Decodes canonical standard base64 only: padding required, no white space, no stray bits
// in the last character. Gives nothing for any other text.
std::optional<Bytes> decode_base64_strict(std::string_view text);

}  // namespace tessavane::server
