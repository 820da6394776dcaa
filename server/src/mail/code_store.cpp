/*
 * Keeps six-digit codes as SHA-256 hashes in the codes table, keyed by purpose and subject. Wrong
 * tries are counted per client in code_misses, and sends are throttled per purpose and address in
 * mail_sends. issue checks and takes the send slot, prunes expired codes, clears old misses and
 * then upserts a fresh code. consume looks up the live code together with this client's miss
 * count, and either deletes the code or records the miss. Every statement runs on the caller's
 * connection, so all of them share its transaction.
 */
#include "mail/code_store.h"

#include <sodium.h>

#include <array>

#include "db/prune_batch.h"
#include "support/clock.h"
#include "support/secure_random.h"

namespace tessavane::server {

namespace {

// A zero byte follows each part, so ("ab", "c") and ("a", "bc") feed different bytes and give
// different hashes.
std::array<std::uint8_t, crypto_hash_sha256_BYTES> code_hash(CodePurpose purpose, std::string_view subject,
                                                             std::string_view code) {
    // Purpose and subject enter the hash, so a stored hash matches nowhere else.
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    const auto feed = [&state](std::string_view part) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
        const unsigned char separator = 0;
        crypto_hash_sha256_update(&state, &separator, 1);
    };
    feed(purpose_name(purpose));
    feed(subject);
    feed(code);
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

// Expired codes go a batch at a time, with the wrong tries counted against them.
void prune_expired_codes(Database::Connection& c, std::int64_t now) {
    // The misses are deleted first, while the codes rows they are selected through still exist.
    // Both statements use the same subquery.
    c.prepare("DELETE FROM code_misses WHERE (purpose, subject) IN "
              "(SELECT purpose, subject FROM codes WHERE expires_at <= ? ORDER BY expires_at LIMIT ?)")
        .bind_all(now, std::int64_t{kPruneBatch})
        .run();
    c.prepare("DELETE FROM codes WHERE (purpose, subject) IN "
              "(SELECT purpose, subject FROM codes WHERE expires_at <= ? ORDER BY expires_at LIMIT ?)")
        .bind_all(now, std::int64_t{kPruneBatch})
        .run();
}

bool is_six_digits(std::string_view code) {
    if (code.size() != 6) return false;
    for (char c : code) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// For example, purpose reset_password and address "x" give the slot "reset_password:x".
std::string send_slot(CodePurpose purpose, std::string_view address) {
    return std::string(purpose_name(purpose)) + ":" + std::string(address);
}

std::string_view purpose_name(CodePurpose purpose) {
    switch (purpose) {
        case CodePurpose::register_account: return "register";
        case CodePurpose::reset_password: return "reset_password";
        case CodePurpose::login_verify: return "login_verify";
        case CodePurpose::change_password: return "change_password";
        case CodePurpose::bind_email: return "bind_email";
    }
    return "unknown";
}

Result<std::string> CodeStore::issue(Database::Connection& c, CodePurpose purpose, std::string_view subject,
                                     std::string_view address) {
    const std::int64_t now = unix_now();
    // One slot per address and purpose: a stranger's register or reset mails to the owner's
    // address must not hold back the owner's own login or binding code.
    const std::string slot = send_slot(purpose, address);
    // Slots whose interval has passed are pruned a batch at a time. Such a slot could never block
    // a send, so removing it changes no answer below.
    c.prepare("DELETE FROM mail_sends WHERE address IN "
              "(SELECT address FROM mail_sends WHERE last_sent_at <= ? ORDER BY last_sent_at LIMIT ?)")
        .bind_all(now - policy_.resend_interval_seconds, std::int64_t{kPruneBatch})
        .run();
    auto last = c.prepare("SELECT last_sent_at FROM mail_sends WHERE address = ?");
    last.bind(1, slot);
    // With a 60 s interval and a send at 100, a request at 130 is refused with 30 s left to wait
    // (100 + 60 - 130).
    if (last.step() && now - last.column_int(0) < policy_.resend_interval_seconds) {
        return too_many_requests("验证码发送过于频繁，请稍后再试",
                                 last.column_int(0) + policy_.resend_interval_seconds - now);
    }
    // The slot is taken before the code is stored. release_send_slot gives it back when the mail
    // fails.
    c.prepare("INSERT INTO mail_sends (address, last_sent_at) VALUES (?, ?) "
              "ON CONFLICT (address) DO UPDATE SET last_sent_at = excluded.last_sent_at")
        .bind(1, slot)
        .bind(2, now)
        .run();

    prune_expired_codes(c, now);
    // A fresh code starts with no misses counted for any client.
    c.prepare("DELETE FROM code_misses WHERE purpose = ? AND subject = ?")
        .bind_all(purpose_name(purpose), subject)
        .run();
    std::string code = random_decimal_code(6);
    const auto digest = code_hash(purpose, subject, code);
    // The upsert replaces any earlier code for the same purpose and subject, so only the latest
    // code can be consumed.
    c.prepare("INSERT INTO codes (purpose, subject, code_hash, expires_at, wrong_tries) VALUES (?, ?, ?, ?, 0) "
              "ON CONFLICT (purpose, subject) DO UPDATE SET code_hash = excluded.code_hash, "
              "expires_at = excluded.expires_at, wrong_tries = 0")
        .bind_all(purpose_name(purpose), subject, digest, now + policy_.lifetime_seconds)
        .run();
    // The plain code leaves only as this return value; the table holds just its hash.
    return code;
}

void CodeStore::release_send_slot(Database::Connection& c, CodePurpose purpose, std::string_view address) {
    // The row is deleted whatever its time, so the next issue for this slot is not throttled.
    c.prepare("DELETE FROM mail_sends WHERE address = ?").bind(1, send_slot(purpose, address)).run();
}

bool CodeStore::consume(Database::Connection& c, CodePurpose purpose, std::string_view subject,
                        std::string_view code, std::string_view client) {
    // The inner select yields NULL when this client has no miss row for the code.
    auto statement = c.prepare(
        "SELECT code_hash, (SELECT misses FROM code_misses m WHERE m.purpose = codes.purpose AND "
        "m.subject = codes.subject AND m.client = ?) FROM codes WHERE purpose = ? AND subject = ? AND expires_at > ?");
    statement.bind_all(client, purpose_name(purpose), subject, unix_now());
    // No row means there is no code, or it has expired; an expires_at equal to now already counts
    // as expired.
    if (!statement.step()) return false;
    const auto stored = statement.column_blob(0);
    const std::int64_t misses = statement.column_is_null(1) ? 0 : statement.column_int(1);
    // With a limit of 5, a client that already has 5 misses gets false even for the right code.
    if (misses >= policy_.max_wrong_tries) return false;  // void for this client, not for the others

    const auto offered = code_hash(purpose, subject, code);
    // A code that is not six digits never matches, and the stored hash must have the full digest
    // length. sodium_memcmp compares the bytes without leaving early at the first difference.
    const bool matches = is_six_digits(code) && stored.size() == offered.size() &&
                         sodium_memcmp(stored.data(), offered.data(), offered.size()) == 0;
    if (matches) {
        // Deleting the row makes the code single use, and the misses of every client go with it.
        c.prepare("DELETE FROM codes WHERE purpose = ? AND subject = ?").bind_all(purpose_name(purpose), subject).run();
        c.prepare("DELETE FROM code_misses WHERE purpose = ? AND subject = ?")
            .bind_all(purpose_name(purpose), subject)
            .run();
    } else {
        // wrong_tries counts the misses of all clients, but the limit above reads only this
        // client's count.
        c.prepare("UPDATE codes SET wrong_tries = wrong_tries + 1 WHERE purpose = ? AND subject = ?")
            .bind_all(purpose_name(purpose), subject)
            .run();
        c.prepare("INSERT INTO code_misses (purpose, subject, client, misses) VALUES (?, ?, ?, 1) "
                  "ON CONFLICT (purpose, subject, client) DO UPDATE SET misses = misses + 1")
            .bind_all(purpose_name(purpose), subject, client)
            .run();
    }
    return matches;
}

}  // namespace tessavane::server
