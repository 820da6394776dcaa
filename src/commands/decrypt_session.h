#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "io/buffered_file_writer.h"

namespace tessavane {

// An open step-by-step decryption into one output file.
struct DecryptSession {
  io::BufferedFileWriter writer;
  std::string file_id;
  std::vector<std::uint8_t> pending_ciphertext;
  std::array<std::uint8_t, 32> key{};
  crypto::Sha256 plaintext_hash;  // fed with each chunk's plaintext once it is written
};

}  // namespace tessavane
