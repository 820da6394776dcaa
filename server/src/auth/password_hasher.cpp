/*
 * Runs libsodium's Argon2id hashing and checking on a pool of lowered-priority threads. A call is
 * admitted only while both its client address group and its account have room in a shared
 * in-flight count. The caller's thread takes the shares under the mutex, hands the job to the pool
 * and waits for it. It then gives the shares back before rethrowing anything the job threw.
 * room_for tests admission without taking any shares.
 */
#include "auth/password_hasher.h"

#include <sodium.h>

#include <algorithm>
#include <future>
#include <new>
#include <vector>

#include "auth/client_group.h"
#include "support/secure_random.h"

namespace tessavane::server {

namespace {

constexpr int kHashNiceness = 10;

// The encoded result carries the algorithm, its limits and a random salt, so checking later needs
// only this string and the password.
std::string hash_now(std::string_view password) {
    char encoded[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(encoded, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::bad_alloc();  // libsodium fails only when the memory cannot be had
    }
    return encoded;
}

// Both refusals become service-unavailable with a one-second retry hint, and only the message
// differs for over_share.
ApiError busy(ShareAdmission refusal) {
    ApiError error = service_unavailable(refusal == ShareAdmission::over_share
                                             ? "同一账号或网络地址的请求过多，请稍后再试"
                                             : "服务器繁忙，请稍后再试");
    error.retry_after_seconds = 1;
    return error;
}

}  // namespace

// The hash threads run below the request workers: while hashes take every core they may have,
// other calls still get the processor first.
PasswordHasher::PasswordHasher(HashLimits limits)
    : limits_(limits),
      in_flight_(std::max<std::size_t>(limits.threads, 1) + limits.waiting),
      dummy_hash_(hash_now(random_hex(16))),
      threads_(std::max<std::size_t>(limits.threads, 1), kHashNiceness) {}

std::vector<ShareKey> PasswordHasher::shares_of(const HashCaller& caller) const {
    return {
        {"address:" + client_group(caller.client_address), static_cast<std::size_t>(limits_.per_address)},
        {"account:" + caller.account, static_cast<std::size_t>(limits_.per_account)},
    };
}

// has_room only tests and holds nothing, so a later hash or verify can still be refused.
Result<Done> PasswordHasher::room_for(const HashCaller& caller) {
    std::lock_guard lock(mutex_);
    if (const auto admission = in_flight_.has_room(shares_of(caller)); admission != ShareAdmission::admitted) {
        return busy(admission);
    }
    return Done{};
}

Result<Done> PasswordHasher::run_queued(const HashCaller& caller, std::function<void()> job) {
    const std::vector<ShareKey> shares = shares_of(caller);
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    {
        std::lock_guard lock(mutex_);
        if (const auto admission = in_flight_.take(shares); admission != ShareAdmission::admitted) {
            return busy(admission);
        }
    }
    threads_.submit([&task] { task(); });
    done.wait();
    {
        std::lock_guard lock(mutex_);
        // The shares go back before get(), so a hash that throws still returns them.
        in_flight_.give_back(shares);
    }
    done.get();  // rethrows what the hash threw
    return Done{};
}

Result<std::string> PasswordHasher::hash(std::string_view password, const HashCaller& caller) {
    std::string encoded;
    if (auto ran = run_queued(caller, [&] { encoded = hash_now(password); }); !ran.ok()) return ran.error();
    return encoded;
}

Result<bool> PasswordHasher::verify(std::string_view encoded_hash, std::string_view password,
                                    const HashCaller& caller) {
    // Copied so that crypto_pwhash_str_verify gets a NUL-terminated string.
    const std::string stored(encoded_hash);
    bool matches = false;
    auto ran = run_queued(caller, [&] {
        matches = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
    });
    if (!ran.ok()) return ran.error();
    return matches;
}

Result<Done> PasswordHasher::verify_nothing(std::string_view password, const HashCaller& caller) {
    // Does the same queueing and the full Argon2id check as a real verify, against the hash of a
    // random string made at construction, then drops whether it matched.
    auto checked = verify(dummy_hash_, password, caller);
    if (!checked.ok()) return checked.error();
    return Done{};
}

}  // namespace tessavane::server
