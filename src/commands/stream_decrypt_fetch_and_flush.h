#pragma once
// Fetches one chunk's ciphertext into the open decryption session and writes its plaintext.

#include <cstdint>
#include <stop_token>
#include <string>

#include "commands/stream_decrypt_state.h"
#include "support/result.h"

namespace tessavane {

// The download gives up once `stop` is requested (the application is ending).
Status stream_decrypt_fetch_and_flush(StreamDecryptState& state, std::uint32_t chunk_index,
                                      const std::string& url, const std::string& auth_header,
                                      std::stop_token stop = {});

}  // namespace tessavane
