#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "db/database.h"

namespace tessavane::server {

// The account's key material as the client made it: public keys, the sealed private keys and
// the password box (salt and sealed master key). The server only stores and returns it.
struct AccountKeys {
    Bytes kem_public_key;
    Bytes dsa_public_key;
    Bytes asym_priv_encrypted;
    Bytes password_box_salt;
    Bytes mk_encrypted_by_password;
};

struct PasswordBox {
    Bytes salt;
    Bytes sealed_master_key;
};

struct Account {
    std::int64_t ref = 0;
    std::string user_id;
    std::string password_hash;
    std::optional<std::string> email;  // lower case
    AccountKeys keys;
};

// Accounts in the users table. Lookups by user id are exact; creation refuses an id that is the
// same as an existing one under NFKC case folding (user_id_key): "Ａｌｉｃｅ" or "ALICE" beside
// "alice", "ZOË" beside "Zoë".
namespace account_store {

std::optional<Account> find(Database::Connection& c, std::string_view user_id);
std::optional<Account> find(Database::Connection& c, std::int64_t ref);
bool any_with_email(Database::Connection& c, std::string_view email);
// Whether an account holds the id or one that folds to the same key.
bool is_taken(Database::Connection& c, std::string_view user_id);
// Nothing when the id is taken as is_taken tells.
std::optional<std::int64_t> create(Database::Connection& c, std::string_view user_id, std::string_view password_hash,
                                   const std::optional<std::string>& email, const AccountKeys& keys);
// Gives the accounts made before ids had keys theirs. An account whose id folds like one that
// holds its key already is left without: it keeps working under its exact id, and the key of
// the other keeps refusing new look-alikes. Gives the number of accounts left without a key.
std::size_t fill_missing_keys(Database::Connection& c);
void set_password(Database::Connection& c, std::int64_t ref, std::string_view password_hash,
                  const std::optional<PasswordBox>& box);
void replace_credentials(Database::Connection& c, std::int64_t ref, std::string_view password_hash,
                         const AccountKeys& keys);
void set_email(Database::Connection& c, std::int64_t ref, std::string_view email);
void set_public_keys(Database::Connection& c, std::int64_t ref, const Bytes& kem_public_key,
                     const Bytes& dsa_public_key);

}  // namespace account_store

}  // namespace tessavane::server
