#include "auth/password_hasher.h"

#include <sodium.h>

#include <algorithm>
#include <future>
#include <new>

#include "support/secure_random.h"

namespace tessavane::server {

namespace {

constexpr int kHashNiceness = 10;

std::string hash_now(std::string_view password) {
    char encoded[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(encoded, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::bad_alloc();  // libsodium fails only when the memory cannot be had
    }
    return encoded;
}

ApiError busy() {
    ApiError error = service_unavailable("服务器繁忙，请稍后再试");
    error.retry_after_seconds = 1;
    return error;
}

}  // namespace

// The hash threads run below the request workers: while hashes take every core they may have,
// other calls still get the processor first.
PasswordHasher::PasswordHasher(HashLimits limits)
    : most_in_flight_(std::max<std::size_t>(limits.threads, 1) + limits.waiting),
      dummy_hash_(hash_now(random_hex(16))),
      threads_(std::max<std::size_t>(limits.threads, 1), kHashNiceness) {}

bool PasswordHasher::run_queued(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    {
        std::lock_guard lock(mutex_);
        if (in_flight_ >= most_in_flight_) return false;
        ++in_flight_;
    }
    threads_.submit([&task] { task(); });
    done.wait();
    {
        std::lock_guard lock(mutex_);
        --in_flight_;
    }
    done.get();  // rethrows what the hash threw
    return true;
}

Result<std::string> PasswordHasher::hash(std::string_view password) {
    std::string encoded;
    if (!run_queued([&] { encoded = hash_now(password); })) return busy();
    return encoded;
}

Result<bool> PasswordHasher::verify(std::string_view encoded_hash, std::string_view password) {
    const std::string stored(encoded_hash);
    bool matches = false;
    if (!run_queued([&] {
            matches = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
        })) {
        return busy();
    }
    return matches;
}

Result<Done> PasswordHasher::verify_nothing(std::string_view password) {
    auto checked = verify(dummy_hash_, password);
    if (!checked.ok()) return checked.error();
    return Done{};
}

}  // namespace tessavane::server
