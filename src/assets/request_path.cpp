/*
 * Decodes percent-escapes into raw bytes, then rewrites the result as valid UTF-8 by replacing
 * each byte that does not start a well-formed sequence.
 */
#include "assets/request_path.h"

#include <cstdint>

namespace tessavane::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(const std::string& s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t len;
  std::uint32_t min;
  std::uint32_t cp;
  if ((lead & 0xE0) == 0xC0) { len = 2; min = 0x80; cp = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { len = 3; min = 0x800; cp = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { len = 4; min = 0x10000; cp = lead & 0x07; }
  else return 0;
  // A sequence cut off by the end of the string counts as invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates: "%C0%AF" gives bytes C0 AF,
  // which would decode to 0x2F, below the two-byte minimum of 0x80, so both bytes are replaced.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string replace_invalid_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t len = utf8_sequence_length(bytes, i)) {
      out.append(bytes, i, len);
      i += len;
    } else {
      // Appends U+FFFD in UTF-8 and advances one byte only, so the next byte is checked afresh.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string percent_decode_path(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // An escape needs two following characters that are both hex digits; otherwise the '%' is kept
    // literally, so "%zz" or a trailing "%4" stays as written.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int hi = hex_value(raw[i + 1]);
      int lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += raw[i];
  }
  return replace_invalid_utf8(bytes);
}

}  // namespace tessavane::assets
