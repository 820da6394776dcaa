#include "commands/stream_decrypt_fetch_and_flush.h"

namespace tessavane {

Status stream_decrypt_fetch_and_flush(StreamDecryptState&, std::uint32_t, const std::string&, const std::string&) {
  return error("not implemented");
}

}  // namespace tessavane
