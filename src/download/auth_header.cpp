/*
 * Trims Unicode white space from both ends of UTF-8 text by decoding code points forward from the
 * start and backward from the end, then refuses a trimmed Authorization value that holds an ASCII
 * control byte. Decoding never fails: a malformed or truncated sequence counts as one non-space
 * byte, so trimming stops at it.
 */
#include "download/auth_header.h"

#include <cstddef>
#include <cstdint>

namespace tessavane::download {
namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the code point starting at text[i]; `length` receives its byte count. Malformed bytes
// count as one byte that is not white space.
std::uint32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
  // 11110xxx is 4; anything else, such as a stray continuation byte, gives 0 and is taken as
  // malformed.
  std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  std::uint32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  length = n;
  return cp;
}

// The start of the last code point before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  // The caller keeps end at least 1. The loop below steps back over at most three continuation
  // bytes: for U+3000 (E3 80 80) ending at end, start lands on E3.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(code_point_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = previous_start(text, end);
    std::size_t length = 0;
    std::uint32_t cp = code_point_at(text, start, length);
    // A sequence that decodes but does not end exactly at end means the tail is malformed, so
    // trimming stops there.
    if (start + length != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

Result<std::optional<std::string>> authorization_value(std::string_view auth_header) {
  std::string_view value = trim_unicode_space(auth_header);
  if (value.empty()) return std::optional<std::string>();
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // Only ASCII controls are refused; bytes from 0x80 up pass, so multibyte UTF-8 stays intact.
    if (c < 0x20 || c == 0x7F) return error("authorization header value contains a control character");
  }
  return std::optional<std::string>(std::string(value));
}

}  // namespace tessavane::download
