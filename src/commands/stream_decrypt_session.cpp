#include "commands/stream_decrypt_session.h"

namespace tessavane {

Status stream_decrypt_open(StreamDecryptState&, const std::string&, const std::vector<std::uint8_t>&,
                           const std::string&) {
  return error("not implemented");
}

Status stream_decrypt_append_ciphertext(StreamDecryptState&, const std::vector<std::uint8_t>&) {
  return error("not implemented");
}

Status stream_decrypt_flush_chunk(StreamDecryptState&, std::uint32_t) { return error("not implemented"); }

Result<crypto::Sha256Digest> stream_decrypt_end(StreamDecryptState&) { return error("not implemented"); }

}  // namespace tessavane
