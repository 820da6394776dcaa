/*
 * Base64 through libsodium's original padded variant. The decoder accepts only text that
 * re-encodes to exactly itself.
 */
#include "codec/base64.h"

#include <sodium.h>

namespace tessavane::server {

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    // The reported length includes room for the terminating NUL, which the resize below removes.
    const std::size_t length = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(length, '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(length - 1);  // drop the terminating NUL
    return text;
}

std::optional<Bytes> decode_base64_strict(std::string_view text) {
    // Padded base64 is always a multiple of 4 long. A buffer of length / 4 * 3 bytes fits the most
    // it can decode, e.g. 8 characters decode to at most 6 bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes bytes(text.size() / 4 * 3);
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(decoded);
    // Only the one canonical spelling of the bytes is accepted.
    if (encode_base64(bytes) != text) return std::nullopt;
    return bytes;
}

}  // namespace tessavane::server
