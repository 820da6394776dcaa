#pragma once

#include <string>
#include <string_view>

namespace tessavane::assets {

// Decodes the percent-escapes of a URL path; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_path(std::string_view raw);

}  // namespace tessavane::assets
