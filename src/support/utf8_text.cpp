#include "support/utf8_text.h"

#include <cstddef>

namespace tessavane {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t length;       // bytes in the whole sequence; 0 when the byte cannot lead one
  unsigned char second_lo;  // the range of the second byte, which excludes overlongs and surrogates
  unsigned char second_hi;
};

LeadByte lead_byte(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const LeadByte lead = lead_byte(static_cast<unsigned char>(bytes[i]));
    // The longest prefix of the sequence that is still well-formed.
    std::size_t valid = lead.length == 0 ? 0 : 1;
    while (valid > 0 && valid < lead.length && i + valid < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i + valid]);
      const bool fits = valid == 1 ? (b >= lead.second_lo && b <= lead.second_hi) : (b >= 0x80 && b <= 0xBF);
      if (!fits) break;
      ++valid;
    }
    if (valid != 0 && valid == lead.length) {
      text.append(bytes.substr(i, valid));
      i += valid;
    } else {
      text.append(kReplacement);
      i += valid == 0 ? 1 : valid;
    }
  }
  return text;
}

}  // namespace tessavane
