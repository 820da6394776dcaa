#include "auth/password_hasher.h"

#include <sodium.h>

#include <new>

#include "support/secure_random.h"

namespace tessavane::server {

namespace {

class SlotGuard {
public:
    explicit SlotGuard(std::counting_semaphore<64>& slots) : slots_(slots) { slots_.acquire(); }
    ~SlotGuard() { slots_.release(); }

private:
    std::counting_semaphore<64>& slots_;
};

}  // namespace

PasswordHasher::PasswordHasher() { dummy_hash_ = hash(random_hex(16)); }

std::string PasswordHasher::hash(std::string_view password) {
    SlotGuard guard(slots_);
    char encoded[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(encoded, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::bad_alloc();  // libsodium fails only when the memory cannot be had
    }
    return encoded;
}

bool PasswordHasher::verify(std::string_view encoded_hash, std::string_view password) {
    SlotGuard guard(slots_);
    const std::string stored(encoded_hash);
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verify_nothing(std::string_view password) { (void)verify(dummy_hash_, password); }

}  // namespace tessavane::server
