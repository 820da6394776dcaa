#pragma once

#include <cstddef>

namespace tessavane::server {

// Byte sizes of the key material that the client sends, as fixed by its formats.
inline constexpr std::size_t kKemPublicKeySize = 1184;     // ML-KEM-768 public key
inline constexpr std::size_t kDsaPublicKeySize = 1952;     // ML-DSA-65 public key
inline constexpr std::size_t kAsymPrivSize = 6464;         // both private keys, sealed under the master key
inline constexpr std::size_t kPasswordBoxSaltSize = 16;    // PBKDF2 salt of the password box
inline constexpr std::size_t kPasswordBoxSize = 60;        // master key sealed under the password
inline constexpr std::size_t kKemCiphertextSize = 1088;    // ML-KEM-768 ciphertext of one transfer

inline constexpr std::size_t kMaxPasswordBytes = 1024;
inline constexpr std::size_t kMaxUserIdBytes = 256;
inline constexpr std::size_t kMaxEmailBytes = 254;

}  // namespace tessavane::server
