#pragma once
// The Authorization value that goes with every chunk request.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessavane::download {

// Unicode white space removed at both ends (the value is UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// The header value to send: none when the trimmed text is empty. A value with control characters
// (which could end the header line and start another) is refused.
Result<std::optional<std::string>> authorization_value(std::string_view auth_header);

}  // namespace tessavane::download
