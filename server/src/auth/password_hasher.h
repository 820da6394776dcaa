#pragma once

#include <semaphore>
#include <string>
#include <string_view>

namespace tessavane::server {

// Argon2id password hashes (libsodium's encoded form, which carries salt and cost).
// Each hash needs tens of megabytes, so at most a few run at once; the rest wait.
class PasswordHasher {
public:
    PasswordHasher();

    std::string hash(std::string_view password);
    // Constant-time comparison inside libsodium.
    bool verify(std::string_view encoded_hash, std::string_view password);
    // Spends the same work as a real check, for logins of unknown users, so that the time of
    // the answer does not tell which user ids exist.
    void verify_nothing(std::string_view password);

private:
    std::counting_semaphore<64> slots_{4};
    std::string dummy_hash_;
};

}  // namespace tessavane::server
