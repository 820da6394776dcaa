/*
 * Reads and writes rows of the users table through prepared statements on a connection the caller
 * passes in, and maps each row to an Account. Both lookups share one column list and one row
 * reader. Creation first asks is_taken, which compares the folded user_key column, so a new id
 * that folds like a stored one is refused while stored ids stay exact. fill_missing_keys backfills
 * user_key for rows that lack it. Each setter rewrites a subset of columns by row id and stamps
 * updated_at with the current time.
 */
#include "accounts/account_store.h"

#include <utility>
#include <vector>

#include "codec/identifiers.h"
#include "support/clock.h"

namespace tessavane::server::account_store {

namespace {

// The column order here fixes the indexes first_account reads, 0 for id through 8 for the sealed
// master key. The trailing space lets a caller append a WHERE clause directly.
constexpr std::string_view kColumns =
    "SELECT id, user_id, password_hash, email, kem_public_key, dsa_public_key, asym_priv_encrypted, "
    "password_box_salt, mk_encrypted_by_password FROM users ";

// Reads at most the first row of the result, and a query with no row gives nothing. A NULL email
// stays unset rather than being read as text.
std::optional<Account> first_account(Statement& statement) {
    if (!statement.step()) return std::nullopt;
    Account account;
    account.ref = statement.column_int(0);
    account.user_id = statement.column_text(1);
    account.password_hash = statement.column_text(2);
    if (!statement.column_is_null(3)) account.email = statement.column_text(3);
    account.keys.kem_public_key = statement.column_blob(4);
    account.keys.dsa_public_key = statement.column_blob(5);
    account.keys.asym_priv_encrypted = statement.column_blob(6);
    account.keys.password_box_salt = statement.column_blob(7);
    account.keys.mk_encrypted_by_password = statement.column_blob(8);
    return account;
}

}  // namespace

// Compares the stored user_id itself, not user_key, so a folded look-alike is not found by this
// lookup.
std::optional<Account> find(Database::Connection& c, std::string_view user_id) {
    auto statement = c.prepare(std::string(kColumns) + "WHERE user_id = ?");
    statement.bind(1, user_id);
    return first_account(statement);
}

std::optional<Account> find(Database::Connection& c, std::int64_t ref) {
    auto statement = c.prepare(std::string(kColumns) + "WHERE id = ?");
    statement.bind(1, ref);
    return first_account(statement);
}

// Gives true as soon as one row is found, and the LIMIT ends the search there.
bool any_with_email(Database::Connection& c, std::string_view email) {
    auto statement = c.prepare("SELECT 1 FROM users WHERE email = ? LIMIT 1");
    statement.bind(1, email);
    return statement.step();
}

bool is_taken(Database::Connection& c, std::string_view user_id) {
    const auto key = user_id_key(user_id);
    if (!key) return true;  // not UTF-8: no account could ever be told apart from it
    // Every account holds its key, or is the look-alike of one that does (fill_missing_keys).
    auto taken = c.prepare("SELECT 1 FROM users WHERE user_key = ?");
    taken.bind(1, *key);
    return taken.step();
}

std::optional<std::int64_t> create(Database::Connection& c, std::string_view user_id, std::string_view password_hash,
                                   const std::optional<std::string>& email, const AccountKeys& keys) {
    // An id whose key cannot be made counts as taken, so past this check user_id_key always has a
    // value.
    if (is_taken(c, user_id)) return std::nullopt;

    const std::int64_t now = unix_now();
    auto insert = c.prepare(
        "INSERT INTO users (user_id, password_hash, email, kem_public_key, dsa_public_key, asym_priv_encrypted, "
        "password_box_salt, mk_encrypted_by_password, created_at, updated_at, user_key) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The dereference of the key is covered by the is_taken check above. Binds go by parameter
    // number, so the key and email columns are filled out of order.
    insert.bind(1, user_id).bind(2, password_hash).bind(11, *user_id_key(user_id));
    if (email) {
        insert.bind(3, *email);
    } else {
        insert.bind_null(3);
    }
    insert.bind(4, keys.kem_public_key)
        .bind(5, keys.dsa_public_key)
        .bind(6, keys.asym_priv_encrypted)
        .bind(7, keys.password_box_salt)
        .bind(8, keys.mk_encrypted_by_password)
        .bind(9, now)
        .bind(10, now)
        .run();
    // This is the new row's id, which find by ref and every setter take as ref.
    return c.last_insert_id();
}

std::size_t fill_missing_keys(Database::Connection& c) {
    std::vector<std::pair<std::int64_t, std::string>> missing;
    // Rows are visited in ascending id, so the row with the lower id claims a shared key first.
    auto rows = c.prepare("SELECT id, user_id FROM users WHERE user_key IS NULL ORDER BY id");
    while (rows.step()) missing.emplace_back(rows.column_int(0), rows.column_text(1));
    std::size_t left = 0;
    for (const auto& [ref, user_id] : missing) {
        // The older account of two look-alikes holds the key.
        const auto key = user_id_key(user_id);
        // A row whose id yields no key is counted as left and is never updated.
        if (!key) {
            ++left;
            continue;
        }
        // NOT EXISTS skips the update when another row already holds the key. For example, with
        // rows 3 "Alice" and 7 "ALICE" both lacking keys, row 3 gets the key, while row 7 changes
        // nothing and is counted as left.
        c.prepare("UPDATE users SET user_key = ? WHERE id = ? AND NOT EXISTS (SELECT 1 FROM users WHERE user_key = ?)")
            .bind_all(*key, ref, *key)
            .run();
        if (c.changes() != 1) ++left;
    }
    return left;
}

void set_password(Database::Connection& c, std::int64_t ref, std::string_view password_hash,
                  const std::optional<PasswordBox>& box) {
    // With a box, the salt and the sealed master key are replaced along with the hash. Without
    // one, they keep their stored values.
    if (box) {
        c.prepare("UPDATE users SET password_hash = ?, password_box_salt = ?, mk_encrypted_by_password = ?, "
                  "updated_at = ? WHERE id = ?")
            .bind_all(password_hash, box->salt, box->sealed_master_key, unix_now(), ref)
            .run();
    } else {
        c.prepare("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?")
            .bind_all(password_hash, unix_now(), ref)
            .run();
    }
}

void replace_credentials(Database::Connection& c, std::int64_t ref, std::string_view password_hash,
                         const AccountKeys& keys) {
    // Rewrites the hash and all five key fields in one statement. Email and user_id are left
    // untouched.
    c.prepare("UPDATE users SET password_hash = ?, kem_public_key = ?, dsa_public_key = ?, asym_priv_encrypted = ?, "
              "password_box_salt = ?, mk_encrypted_by_password = ?, updated_at = ? WHERE id = ?")
        .bind_all(password_hash, keys.kem_public_key, keys.dsa_public_key, keys.asym_priv_encrypted,
                  keys.password_box_salt, keys.mk_encrypted_by_password, unix_now(), ref)
        .run();
}

void set_email(Database::Connection& c, std::int64_t ref, std::string_view email) {
    // Stores the email exactly as given, with no change of case made here.
    c.prepare("UPDATE users SET email = ?, updated_at = ? WHERE id = ?")
        .bind_all(email, unix_now(), ref)
        .run();
}

void set_public_keys(Database::Connection& c, std::int64_t ref, const Bytes& kem_public_key,
                     const Bytes& dsa_public_key) {
    c.prepare("UPDATE users SET kem_public_key = ?, dsa_public_key = ?, updated_at = ? WHERE id = ?")
        .bind_all(kem_public_key, dsa_public_key, unix_now(), ref)
        .run();
}

}  // namespace tessavane::server::account_store
