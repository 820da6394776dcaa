#pragma once

#include <string>
#include <string_view>

namespace tessavane::server {

// The text with each "%XX" escape turned into its byte. "%00" stays as it is, as does a "%" not
// followed by two hex digits: a NUL would cut the text short wherever it is handed on as a C string.
std::string percent_decoded(std::string_view text);

}  // namespace tessavane::server
