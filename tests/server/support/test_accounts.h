#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/api_client.h"

namespace tessavane::server_tests {

// Sizes of the key material that the client sends.
inline constexpr std::size_t kKemPublicKeySize = 1184;
inline constexpr std::size_t kDsaPublicKeySize = 1952;
inline constexpr std::size_t kAsymPrivSize = 6464;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kBoxSize = 60;
inline constexpr std::size_t kKemCiphertextSize = 1088;
inline constexpr std::size_t kPlainChunkSize = 5'242'880;
inline constexpr std::size_t kChunkOverhead = 28;  // IV and tag of each sealed chunk
inline constexpr std::size_t kSealedChunkSize = kPlainChunkSize + kChunkOverhead;

std::string random_bytes(std::size_t size);
std::string base64(const std::string& bytes);
std::string base64_of_size(std::size_t size);  // base64 of that many random bytes

// A user id or address that no other test in this run uses.
std::string unique_name(const std::string& prefix);
std::string unique_email(const std::string& prefix);
std::string random_file_id();
// Percent-encoding of a URI component, as the client applies it to ids in paths.
std::string percent_encode(const std::string& text);

// The registration body of a client, with fresh key material of the right sizes.
nlohmann::json registration_body(const std::string& user_id, const std::string& password);

// The whole text of the newest mail of the purpose to `address` (waits a little for it).
std::optional<std::string> read_mail(const std::filesystem::path& outbox, const std::string& address,
                                     const std::string& purpose, int wait_ms = 3000);
// The code of the newest mail for `address` in the outbox (waits a little for it to appear).
std::optional<std::string> read_mailed_code(const std::filesystem::path& outbox, const std::string& address,
                                            int wait_ms = 3000);

struct TestUser {
    std::string user_id;
    std::string password;
    std::string email;  // empty: none bound
    std::string token;  // a session token from a known-device login
};

// Registers (with a bound e-mail when `with_email`) and logs in as a known device.
TestUser create_user(Api& api, const std::filesystem::path& outbox, bool with_email = false);

}  // namespace tessavane::server_tests
