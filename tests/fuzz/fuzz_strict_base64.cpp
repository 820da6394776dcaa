// The strict base64 decoder accepts exactly the canonical texts: whatever it accepts encodes back
// to the same text, and whatever it refuses comes with one of its four messages.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crypto/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = tessavane::crypto::decode_base64_strict(text);
  if (decoded) {
    if (tessavane::crypto::encode_base64(*decoded) != text) std::abort();
    return 0;
  }
  const std::string& message = decoded.error().text;
  const bool known = message.rfind("Invalid symbol ", 0) == 0 || message.rfind("Invalid input length: ", 0) == 0 ||
                     message == "Invalid padding" || message.rfind("Invalid last symbol ", 0) == 0;
  if (!known) std::abort();
  return 0;
}
