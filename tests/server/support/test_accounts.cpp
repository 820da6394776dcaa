/*
 * Builds the random payloads, unique names and request bodies that the server tests send, and
 * reads the mails the server leaves as .eml files in its outbox. create_user ties these together:
 * when asked, it requests a code, picks the code out of the outbox through read_mailed_code,
 * registers with a body from registration_body, and logs in to keep the token. Mail lookups scan
 * the outbox folder again and again until a deadline. read_mailed_code keeps a process-wide set of
 * mail files already handed out, so two requests for codes to one address get two different mails.
 */
#include "support/test_accounts.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tessavane::server_tests {

std::string random_bytes(std::size_t size) {
    // Seeded once per thread, so threads never share one engine; the bytes only need to differ
    // between calls.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(engine() & 0xFF);
    return bytes;
}

std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Writing i + 2 < size avoids the unsigned wrap that size - 2 would give for inputs shorter
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // Handles one or two leftover bytes: four bytes give one full group, then two characters and
    // "==", eight in all; five bytes give one group, three characters and "=".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The output has 4 * ceil(size / 3) characters, for example 24 for kSaltSize 16.
std::string base64_of_size(std::size_t size) { return base64(random_bytes(size)); }

std::string unique_name(const std::string& prefix) {
    static std::atomic<int> counter{0};
    // The atomic counter keeps names apart between threads, and the pid keeps them apart between
    // test processes running at once.
    return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

std::string unique_email(const std::string& prefix) { return unique_name(prefix) + "@example.test"; }

std::string random_file_id() {
    static constexpr char hex[] = "0123456789abcdef";
    const std::string bytes = random_bytes(16);
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += hex[(static_cast<unsigned char>(bytes[i]) >> 4) & 15];
        id += hex[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return id;
}

std::string percent_encode(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The kept set is that of JavaScript's encodeURIComponent; every other byte, each byte of
        // a UTF-8 sequence included, becomes %XX, so "a b" gives a%20b and é gives %C3%A9.
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

nlohmann::json registration_body(const std::string& user_id, const std::string& password) {
    // Each key field is fresh random base64 of the size declared in the header, so size checks
    // pass while the contents mean nothing.
    return {{"user_id", user_id},
            {"password", password},
            {"kem_public_key", base64_of_size(kKemPublicKeySize)},
            {"dsa_public_key", base64_of_size(kDsaPublicKeySize)},
            {"asym_priv_encrypted", base64_of_size(kAsymPrivSize)},
            {"password_box_salt", base64_of_size(kSaltSize)},
            {"mk_encrypted_by_password", base64_of_size(kBoxSize)}};
}

namespace {

// The newest mail to `address` whose text holds every one of `lines`.
// Mails leave the server after its answer, so the newest mail on disk may still be the one
// before; `skip` holds the mails that must not count again.
std::optional<std::string> newest_mail(const std::filesystem::path& outbox, const std::string& address,
                                       const std::vector<std::string>& lines, int wait_ms,
                                       std::set<std::filesystem::path>* skip = nullptr) {
    const std::string to_line = "\nto: " + address + "\r\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    // The do-while scans at least once, so wait_ms 0 still finds a mail that is already there.
    do {
        std::vector<std::filesystem::path> mails;
        std::error_code ec;
        // The error_code form yields no entries for an outbox not yet created, so the loop keeps
        // waiting instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(outbox, ec)) {
            if (entry.path().extension() == ".eml") mails.push_back(entry.path());
        }
        std::sort(mails.rbegin(), mails.rend());  // newest first: the names sort by time
        for (const auto& mail : mails) {
            if (skip && skip->count(mail)) continue;
            std::ifstream file(mail);
            std::stringstream text;
            text << file.rdbuf();
            const std::string content = text.str();
            const auto holds = [&content](const std::string& line) { return content.find(line) != std::string::npos; };
            if (holds(to_line) && std::all_of(lines.begin(), lines.end(), holds)) {
                // The mail is marked before it is returned, so the next call with the same set
                // passes over it.
                if (skip) skip->insert(mail);
                return content;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_mail(const std::filesystem::path& outbox, const std::string& address,
                                     const std::string& purpose, int wait_ms) {
    return newest_mail(outbox, address, {"\npurpose: " + purpose + "\r\n"}, wait_ms);
}

std::optional<std::string> read_mailed_code(const std::filesystem::path& outbox, const std::string& address,
                                            int wait_ms) {
    // Only exactly six digits on a line that starts with "code: " count.
    static const std::regex code_line(R"((?:^|\n)code: (\d{6})\r?\n)");
    // Each code is handed out once: a test that asks again waits for the next mail.
    static std::mutex mutex;
    static std::set<std::filesystem::path> handed_out;
    // The lock is held through the whole wait, so concurrent callers queue and two of them never
    // take the same mail.
    std::lock_guard lock(mutex);
    const auto mail = newest_mail(outbox, address, {"\ncode: "}, wait_ms, &handed_out);
    std::smatch match;
    if (!mail || !std::regex_search(*mail, match, code_line)) return std::nullopt;
    return match[1].str();
}

TestUser create_user(Api& api, const std::filesystem::path& outbox, bool with_email) {
    TestUser user{unique_name("user"), "pass-" + random_file_id(), "", ""};
    auto body = registration_body(user.user_id, user.password);
    if (with_email) {
        user.email = unique_email("mail");
        // Asks for the code first so that registration can carry it; if no mail comes within the
        // wait, the body gets an empty code.
        api.post_json("/api/auth/send-code", {{"email", user.email}});
        body["email"] = user.email;
        body["code"] = read_mailed_code(outbox, user.email).value_or("");
    }
    // The registration answer is not checked; the caller sees the outcome only through whether the
    // login below yields a token.
    api.post_json("/api/auth/register", body);
    const auto login =
        api.post_json("/api/auth/login", {{"user_id", user.user_id}, {"password", user.password}, {"is_new_device", false}});
    const auto json = login.json();
    // Any other login answer leaves token empty.
    if (json.is_object() && json.contains("token")) user.token = json["token"];
    return user;
}

}  // namespace tessavane::server_tests
