#pragma once
// Running SHA-256 over OpenSSL's EVP interface.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace tessavane::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept = default;
  Sha256& operator=(Sha256&&) noexcept = default;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far; the context stays usable.
  Sha256Digest digest() const;

 private:
  struct ContextDeleter {
    void operator()(void* ctx) const;
  };
  std::unique_ptr<void, ContextDeleter> ctx_;
};

}  // namespace tessavane::crypto
