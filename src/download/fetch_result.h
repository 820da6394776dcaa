#pragma once
// What one chunk request ended with: the body, or the step at which it failed.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tessavane::download {

// The request could not be sent or completed (connection, TLS, redirects, a refused URL or header).
struct SendFailure {
  std::string detail;
};

// The server answered with a status outside 200..299.
struct StatusFailure {
  long status = 0;
};

// The answer began with a success status but its body could not be read in full.
struct BodyFailure {
  std::string detail;
};

using FetchResult = std::variant<std::vector<std::uint8_t>, SendFailure, StatusFailure, BodyFailure>;

}  // namespace tessavane::download
