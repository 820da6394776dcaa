#include "crypto/base64.h"

#include <algorithm>

#include <openssl/evp.h>

namespace tessavane::crypto {
namespace {

// The 6-bit value of an alphabet symbol, or -1.
int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string invalid_symbol(std::string_view text, std::size_t offset) {
  return "Invalid symbol " + std::to_string(static_cast<unsigned char>(text[offset])) + ", offset " +
         std::to_string(offset) + ".";
}

// The offset where the final run of "=" begins (the text's length when there is none).
std::size_t padding_start(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && text[start - 1] == '=') --start;
  return start;
}

// Checks everything but the decoding itself; returns the fault's message, or an empty text.
std::string fault_of(std::string_view text) {
  const std::size_t symbols = padding_start(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool padding = i >= symbols;
    // Padding may only fill the last two places of a group.
    if (padding ? i % 4 < 2 : symbol_value(static_cast<unsigned char>(text[i])) < 0) return invalid_symbol(text, i);
  }
  if (symbols % 4 == 1) return "Invalid input length: " + std::to_string(symbols);
  if (text.size() % 4 != 0) return "Invalid padding";
  if (symbols % 4 != 0) {
    const std::size_t last = symbols - 1;
    const int unused_bits_mask = symbols % 4 == 2 ? 0x0F : 0x03;
    if ((symbol_value(static_cast<unsigned char>(text[last])) & unused_bits_mask) != 0) {
      return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) + ", offset " +
             std::to_string(last) + ".";
    }
  }
  return {};
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  // The interface counts in int, so long inputs go through in slices of whole 3-byte groups.
  constexpr std::size_t kSlice = std::size_t{3} << 26;
  std::string text;
  text.reserve(4 * ((bytes.size() + 2) / 3));
  std::vector<unsigned char> out(4 * ((std::min(bytes.size(), kSlice) + 2) / 3) + 1);  // + the NUL it writes
  for (std::size_t offset = 0; offset < bytes.size(); offset += kSlice) {
    const auto slice = bytes.subspan(offset, std::min(kSlice, bytes.size() - offset));
    const int written = EVP_EncodeBlock(out.data(), slice.data(), static_cast<int>(slice.size()));
    text.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
  }
  return text;
}

Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  if (std::string fault = fault_of(text); !fault.empty()) return error(std::move(fault));
  // Whole 4-character groups, in slices that the interface's int length can count.
  constexpr std::size_t kSlice = std::size_t{4} << 26;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  std::size_t produced = 0;
  for (std::size_t offset = 0; offset < text.size(); offset += kSlice) {
    const std::string_view slice = text.substr(offset, kSlice);
    const int decoded = EVP_DecodeBlock(bytes.data() + produced, reinterpret_cast<const unsigned char*>(slice.data()),
                                        static_cast<int>(slice.size()));
    if (decoded < 0) return error("Invalid padding");  // unreachable once the text has been checked
    produced += static_cast<std::size_t>(decoded);
  }
  // EVP_DecodeBlock counts the padding as zero bytes.
  bytes.resize(produced - (text.size() - padding_start(text)));
  return bytes;
}

}  // namespace tessavane::crypto
