/*
 * Builds chunk URLs as text: the base is used as given, the file id is percent-encoded into a
 * single path segment, and the index is written in decimal.
 */
#include "download/chunk_url.h"

namespace tessavane::download {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string without_trailing_slashes(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url);
}

std::string percent_encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // "." and ".." would be taken as dot-segments and lift the request out of its folder.
  if (segment == "." || segment == "..") {
    std::string dots;
    // Each dot becomes %2E, so ".." yields "%2E%2E".
    for (std::size_t i = 0; i < segment.size(); ++i) dots += "%2E";
    return dots;
  }
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high nibble comes first, then the low, in uppercase hex: a space (0x20) becomes %20
      // and "/" (0x2F) becomes %2F.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string chunk_url(std::string_view base_url, std::string_view file_id, std::uint32_t index) {
  std::string url(base_url);
  url += "/files/download/";
  url += percent_encode_segment(file_id);
  url += "/chunk/";
  url += std::to_string(index);
  return url;
}

}  // namespace tessavane::download
