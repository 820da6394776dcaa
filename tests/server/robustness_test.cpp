// A bounded run of malformed requests against every endpoint: each one is refused with a 4xx
// and a detail, and the server keeps answering.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

// How an endpoint takes its input: a JSON body, a multipart form, or no body at all. Only POST
// endpoints get bodies; each GET is tried through its path.
enum class Body { json, form, none };

// One endpoint as the test drives it; `fields` names what the spoiled bodies target, one field at
// a time.
struct Endpoint {
    std::string method;
    std::string path;
    Body body;
    std::vector<std::string> fields;  // members or form parts the endpoint reads
};

// `{id}` and `{n}` are path segments that the tests replace before sending. Any path holding a
// brace must hold `{id}`, because spoiled_paths replaces it without checking.
const std::vector<Endpoint> kEndpoints = {
    {"POST", "/api/auth/send-code", Body::json, {"email", "is_reset"}},
    {"POST", "/api/auth/register", Body::json,
     {"user_id", "password", "kem_public_key", "dsa_public_key", "asym_priv_encrypted", "password_box_salt",
      "mk_encrypted_by_password", "email", "code"}},
    {"POST", "/api/auth/login", Body::json, {"user_id", "password", "is_new_device"}},
    {"GET", "/api/auth/me/key-backup", Body::none, {}},
    {"POST", "/api/auth/me/send-login-verify-code", Body::none, {}},
    {"POST", "/api/auth/me/verify-login-code", Body::json, {"code"}},
    {"POST", "/api/auth/reset-password", Body::json,
     {"user_id", "email", "code", "new_password", "new_kem_public_key", "new_dsa_public_key", "password_box_salt",
      "mk_encrypted_by_password", "asym_priv_encrypted"}},
    {"GET", "/api/auth/me", Body::none, {}},
    {"POST", "/api/auth/send-code-change-password", Body::none, {}},
    {"POST", "/api/auth/change-password", Body::json,
     {"code", "new_password", "password_box_salt", "mk_encrypted_by_password"}},
    {"POST", "/api/auth/me/send-bind-email-code", Body::json, {"email"}},
    {"POST", "/api/auth/me/confirm-bind-email", Body::json, {"email", "code"}},
    {"GET", "/keys/{id}", Body::none, {}},
    {"POST", "/keys/upload", Body::json, {"user_id", "kem_public_key", "dsa_public_key"}},
    {"POST", "/files/upload_chunk", Body::form, {"file_id", "chunk_index", "file"}},
    {"POST", "/files/finalize", Body::form,
     {"file_id", "sender_id", "receiver_id", "total_chunks", "global_signature", "kem_ciphertext", "file_name",
      "file_size"}},
    {"GET", "/files/sent", Body::none, {}},
    {"GET", "/files/list/{id}", Body::none, {}},
    {"GET", "/api/transfer/download/{id}/meta", Body::none, {}},
    {"GET", "/files/download/{id}/chunk/{n}", Body::none, {}},
};

// Sends the same noise, boundaries and bodies on every run, because the generator has a fixed
// seed.
class Robustness : public ServerSuite {
protected:
    std::mt19937 rng{20261217};

    // The length is uniform over 0..max_size inclusive, so an empty string can come out. Each byte
    // is the low 8 bits of one draw.
    std::string noise(std::size_t max_size) {
        std::uniform_int_distribution<std::size_t> size(0, max_size);
        std::string bytes(size(rng), '\0');
        for (auto& b : bytes) b = static_cast<char>(rng() & 0xFF);
        return bytes;
    }

    // A value of the wrong kind, or of the right kind but unusable, for any field.
    json spoiled_value(int which) {
        // `which` may be any int; `% 10` maps it onto the ten cases below.
        switch (which % 10) {
            case 0: return 12345;
            case 1: return true;
            case 2: return json::array({"a"});
            case 3: return json::object({{"a", 1}});
            case 4: return std::string(70 * 1024, 'A');
            case 5: return "%%%not base64%%%";
            case 6: return "";
            case 7: return "a/b/../../c";
            case 8: return -1.5;
            default: return "\xE4\xB8";  // cut UTF-8 (dump() refuses it, so it is sent raw below)
        }
    }

    // Builds whole bodies first, then one body per spoiled field. Register alone gives 10 fixed +
    // 6 noise + 2 nested + 9 fields × 10 = 108 bodies.
    std::vector<std::string> json_bodies(const Endpoint& e) {
        // Covers an empty body, a cut object, a valid value that is not an object, a member with
        // no value, an empty object, 71680 bytes of `{`, and a string holding bytes that are not
        // valid UTF-8.
        std::vector<std::string> bodies = {"", "{", "[]", "null", "\"text\"", "42", "{\"a\":}", "{}",
                                           std::string(70 * 1024, '{'), "{\"user_id\":\"\xFF\xFE\"}"};
        for (int i = 0; i < 6; ++i) bodies.push_back(noise(2048));
        // Deep nesting within the size limit.
        bodies.push_back(std::string(30000, '[') + std::string(30000, ']'));
        std::string nested;
        for (int i = 0; i < 10000; ++i) nested += "{\"a\":";
        bodies.push_back(nested + "1" + std::string(10000, '}'));
        for (const auto& field : e.fields) {
            // The loop stops at 8, so dump() never sees the cut UTF-8 case. That case goes out raw
            // on the next line.
            for (int which = 0; which < 9; ++which) bodies.push_back(json{{field, spoiled_value(which)}}.dump());
            bodies.push_back("{\"" + field + "\":\"\xE4\xB8\"}");
        }
        return bodies;
    }

    // Each call takes a new boundary from the generator. The fixed bodies break the form itself: a
    // missing end, a part with no name, a delimiter other than the declared one, the wrong type, a
    // type with no boundary, or no parts at all.
    std::vector<std::pair<std::string, std::string>> form_bodies(const Endpoint& e) {
        const std::string boundary = "----tessavane" + std::to_string(rng());
        const std::string type = "multipart/form-data; boundary=" + boundary;
        std::vector<std::pair<std::string, std::string>> bodies = {
            {noise(4096), type},
            {"--" + boundary + "\r\nContent-Disposition: form-data; name=\"file_id\"\r\n\r\nabc", type},  // no end
            {"--" + boundary + "\r\n\r\n\r\n--" + boundary + "--\r\n", type},  // part without a name
            {"--" + boundary + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n--" + boundary + "--\r\n", type},
            {"--other\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--other--\r\n", type},
            {"file_id=abc&chunk_index=0", "application/x-www-form-urlencoded"},
            {"--" + boundary + "--\r\n", "multipart/form-data"},  // no boundary given
            {"--" + boundary + "--\r\n", type},                   // no parts at all
        };
        // For each field, five bad values. Every body holds all the endpoint's fields.
        for (const auto& field : e.fields) {
            for (const std::string& value : {std::string("\xFF\xFE"), std::string(2000, '9'), std::string("-7"),
                                            std::string("../../etc/passwd"), std::string(1500, 'x')}) {
                std::string body;
                for (const auto& other : e.fields) {
                    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + other + "\"\r\n\r\n" +
                            (other == field ? value : other == "chunk_index" ? std::string("x") : std::string("1")) + "\r\n";
                }
                body += "--" + boundary + "--\r\n";
                bodies.emplace_back(body, type);
            }
        }
        return bodies;
    }

    // /files/sent gets bad query values. Fixed paths get an extra segment or an encoded NUL.
    // Templated paths get six bad ids.
    std::vector<std::string> spoiled_paths(const Endpoint& e) {
        if (e.path == "/files/sent") {
            return {e.path + "?page=abc&size=-1", e.path + "?page=99999999999999999999", e.path + "?size=1000"};
        }
        if (e.path.find('{') == std::string::npos) return {e.path + "/extra", e.path + "%00"};
        std::vector<std::string> paths;
        for (const std::string& id : {std::string("%00"), std::string("%FF%FE"), std::string(3000, 'a'),
                                     std::string("..%2F..%2Fetc"), std::string("%E4%B8"), std::string("a%0Ab")}) {
            std::string path = e.path;
            path.replace(path.find("{id}"), 4, id);
            // Twenty nines is above 18446744073709551615, the largest unsigned 64-bit value, so
            // `{n}` overflows any 64-bit reader.
            if (const auto n = path.find("{n}"); n != std::string::npos) path.replace(n, 3, "99999999999999999999");
            paths.push_back(path + "?page=0");
        }
        return paths;
    }

    // A refusal must be a status from 400 to 499 carrying a JSON `detail`. If there is no answer
    // at all, the ASSERT returns from this helper only, and the loop goes on.
    void expect_refused(const Answer& answer, const std::string& what) {
        ASSERT_NE(answer.status, 0) << "no answer to " << what;
        EXPECT_GE(answer.status, 400) << what << " -> " << answer.body.substr(0, 200);
        EXPECT_LT(answer.status, 500) << what << " -> " << answer.body.substr(0, 200);
        EXPECT_FALSE(answer.detail().empty()) << what << " -> " << answer.body.substr(0, 200);
    }
};

TEST_F(Robustness, MalformedRequestsToEveryEndpointAreRefusedWithADetail) {
    // A user without an address: the code-sending calls refuse it whatever the body says.
    const auto user = new_user();
    int sent = 0;
    for (const auto& e : kEndpoints) {
        std::string plain_path = e.path;
        // Gives a path of the right shape that names nothing, with each marker replaced once by
        // "x1".
        for (const std::string marker : {"{id}", "{n}"}) {
            if (const auto at = plain_path.find(marker); at != std::string::npos) plain_path.replace(at, marker.size(), "x1");
        }
        // A valid token, no token (with_token then adds no header), a word, and 64 hex digits.
        const std::vector<std::string> tokens = {user.token, "", "garbage", std::string(64, 'f')};
        for (const auto& token : tokens) {
            if (e.method == "GET") {
                for (const auto& path : spoiled_paths(e)) {
                    expect_refused(api.get(path, token), "GET " + path);
                    ++sent;
                }
                // The well-formed path is sent only with the three bad tokens, so only the token
                // is at fault.
                if (token != user.token) {
                    expect_refused(api.get(plain_path, token), "GET " + plain_path + " with a bad token");
                    ++sent;
                }
                // A GET never carries a body, so the body cases below are skipped.
                continue;
            }
            if (e.body == Body::json) {
                for (const auto& body : json_bodies(e)) {
                    expect_refused(api.post_raw(e.path, body, "application/json", token), "POST " + e.path);
                    ++sent;
                }
            } else if (e.body == Body::form) {
                for (const auto& [body, type] : form_bodies(e)) {
                    expect_refused(api.post_raw(e.path, body, type, token), "POST form " + e.path);
                    ++sent;
                }
            } else {
                // Endpoints that read no body still get 512 random bytes at most.
                expect_refused(api.post_raw(e.path, noise(512), "application/octet-stream", token), "POST " + e.path);
                ++sent;
            }
        }
    }
    // A lower bound that shows the loops really ran. Register and reset-password alone send 2 ×
    // 108 × 4 = 864 bodies.
    EXPECT_GT(sent, 1000);
    EXPECT_TRUE(server().alive());
    // Shows the valid token from before the flood still works after it.
    EXPECT_EQ(api.get("/api/auth/me", user.token).status, 200);
}

TEST_F(Robustness, PathsWithLongSegmentsGetAnAnswerAndTheServerLivesOn) {
    const auto user = new_user();
    const std::string letters(30000, 'a');
    const std::string digits(30000, '7');
    const std::vector<std::string> paths = {
        "/keys/" + letters,
        "/files/list/" + letters,
        "/api/transfer/download/" + letters + "/meta",
        "/files/download/" + letters + "/chunk/0",
        "/files/download/" + random_file_id() + "/chunk/" + digits,
        "/files/" + letters,
        "/" + letters + "/" + letters,
    };
    // Each path goes out with no token and with a valid one. The liveness ASSERT after each
    // request names the first path that stopped the server.
    for (const auto& path : paths) {
        for (const std::string& token : {std::string(), user.token}) {
            const auto answer = api.get(path, token);
            // Only the first 40 characters and the size go into the message, not 30000 bytes.
            const std::string what = "GET " + path.substr(0, 40) + "... (" + std::to_string(path.size()) + " bytes)";
            expect_refused(answer, what);
            ASSERT_TRUE(server().alive()) << what;
        }
    }
    EXPECT_EQ(api.get("/api/auth/me", user.token).status, 200);
}

TEST_F(Robustness, RawGarbageOnTheSocketNeverStopsTheServer) {
    // There are 200 rounds, cycling through four inputs: random bytes, a length past 64 bits, a
    // 20000-byte target, and a chunked body whose size line "zz" is not hex.
    for (int round = 0; round < 200; ++round) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server().port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::string request;
        switch (round % 4) {
            case 0: request = noise(4096); break;
            case 1: request = "POST /api/auth/login HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n"; break;
            case 2: request = "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n"; break;
            default:
                request = "POST /files/upload_chunk HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Type: "
                          "multipart/form-data; boundary=b\r\n\r\nzz\r\n" + noise(100);
        }
        // A 200 ms receive timeout makes read return -1 when the server stays silent, so no round
        // can block.
        timeval timeout{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        (void)!write(fd, request.data(), request.size());
        // Ends the sending side, so the server sees end of input after the request.
        shutdown(fd, SHUT_WR);
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Silence or a closed connection is accepted; only an answer that does come must be a 4xx.
        if (n > 0) {
            const std::string head(buffer, static_cast<std::size_t>(n));
            EXPECT_EQ(head.rfind("HTTP/1.1 4", 0), 0u) << head.substr(0, 80);
        }
        close(fd);
    }
    EXPECT_TRUE(server().alive());
    // Without a token the server still answers 401, so it is serving requests, not merely alive.
    EXPECT_EQ(api.get("/api/auth/me").status, 401);
}

}  // namespace
}  // namespace tessavane::server_tests
