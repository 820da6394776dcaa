#include "io/io_error_text.h"

#include <cctype>
#include <cstring>
#include <string>

namespace tessavane::io {

std::string io_error_text(int os_error) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  std::string message = ::strerror_r(os_error, buffer, sizeof buffer);
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
  return message + " (os error " + std::to_string(os_error) + ")";
}

}  // namespace tessavane::io
