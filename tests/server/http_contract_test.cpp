// What every answer shares: CORS for the app's origins, JSON refusals, reason phrases, limits.

#include <gtest/gtest.h>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

// Uses the shared server from ServerSuite, started with no origin options.
class HttpContract : public ServerSuite {};

// The only origin allowed when the server starts without origin options.
const std::vector<std::string> kAllowedOrigins = {"tessavane://localhost"};
// Allowed only when the server runs with --allow-dev-origins; see
// TheDevOptionAllowsTheViteOrigins.
const std::vector<std::string> kDevOrigins = {"http://localhost:5173", "http://127.0.0.1:5173"};

TEST_F(HttpContract, AllowedOriginsSeeEveryAnswerRefusalsIncluded) {
    const auto user = new_user();
    for (const auto& origin : kAllowedOrigins) {
        const httplib::Headers headers{{"Origin", origin}};
        // Refusals and unknown paths are included, because a browser hides any answer that lacks
        // the CORS header, including the error detail.
        const std::vector<std::pair<const char*, Answer>> answers = {
            {"401", api.get("/files/sent?page=1&size=10", "", headers)},
            {"404", api.get("/keys/" + unique_name("nobody"), user.token, headers)},
            {"400", api.post_raw("/api/auth/login", "{not json", "application/json", "", headers)},
            {"200", api.get("/api/auth/me", user.token, headers)},
            {"unknown path", api.get("/nothing/here", "", headers)},
        };
        for (const auto& [name, answer] : answers) {
            EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), origin) << name << " for " << origin;
            if (answer.status >= 400) {
                EXPECT_FALSE(answer.detail().empty()) << name;
            }
        }

        // The preflight asks for a lowercase header name, and the reply must list Authorization
        // and Content-Type.
        const auto preflight = api.options("/files/upload_chunk", {{"Origin", origin},
                                                                    {"Access-Control-Request-Method", "POST"},
                                                                    {"Access-Control-Request-Headers", "authorization"}});
        EXPECT_EQ(preflight.status, 204);
        EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), origin);
        EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
        EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
        EXPECT_NE(preflight.header("Access-Control-Allow-Methods").find("POST"), std::string::npos);
    }
}

TEST_F(HttpContract, OtherOriginsGetNoCorsHeaders) {
    std::vector<std::string> others = kDevOrigins;  // the Vite dev origins only when asked for
    others.push_back("https://evil.example");
    for (const auto& origin : others) {
        const httplib::Headers headers{{"Origin", origin}};
        // No Access-Control-Allow-Origin at all, on a normal answer and on a preflight alike.
        EXPECT_EQ(api.get("/api/auth/me", "", headers).header("Access-Control-Allow-Origin"), "") << origin;
        EXPECT_EQ(api.options("/api/auth/me", {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}})
                      .header("Access-Control-Allow-Origin"),
                  "")
            << origin;
    }
}

TEST(HttpOrigins, TheDevOptionAllowsTheViteOrigins) {
    ServerProcess server({"--allow-dev-origins"});
    Api api(server.port());
    for (const auto& origin : kDevOrigins) {
        EXPECT_EQ(api.get("/api/auth/me", "", {{"Origin", origin}}).header("Access-Control-Allow-Origin"), origin);
    }
}

// An added origin extends the default list rather than replacing it.
TEST(HttpOrigins, AnOptionAddsAnOrigin) {
    ServerProcess server({"--allow-origin", "https://app.example"});
    Api api(server.port());
    EXPECT_EQ(api.get("/api/auth/me", "", {{"Origin", "https://app.example"}}).header("Access-Control-Allow-Origin"),
              "https://app.example");
    EXPECT_EQ(api.get("/api/auth/me", "", {{"Origin", "tessavane://localhost"}}).header("Access-Control-Allow-Origin"),
              "tessavane://localhost");
}

TEST_F(HttpContract, RefusalsCarryReasonPhrasesAndJsonDetails) {
    struct Case {
        Answer answer;
        int status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {api.get("/api/auth/me"), 401, "Unauthorized"},
        {api.get("/no/such/path"), 404, "Not Found"},
        {api.post_raw("/api/auth/login", std::string(70 * 1024, ' '), "application/json"), 413, "Content Too Large"},
        {api.post_raw("/api/auth/login", "[1,2]", "application/json"), 400, "Bad Request"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.status, c.status) << c.answer.body;
        EXPECT_EQ(c.answer.reason, c.reason);
        EXPECT_FALSE(c.answer.detail().empty()) << c.answer.body;
        // Refusals are JSON, with a reason phrase matching the status.
        EXPECT_NE(c.answer.header("Content-Type").find("application/json"), std::string::npos);
    }
}

TEST_F(HttpContract, JsonCallsAcceptOnlyAJsonContentType) {
    const auto user = new_user();
    struct Call {
        std::string path;
        std::string token;
    };
    const std::vector<Call> calls = {
        {"/api/auth/send-code", ""},          {"/api/auth/register", ""},
        {"/api/auth/login", ""},              {"/api/auth/reset-password", ""},
        {"/api/auth/change-password", user.token}, {"/api/auth/me/confirm-bind-email", user.token},
        {"/keys/upload", user.token},
    };
    // The types a foreign page can post without a preflight, and a few more.
    const std::vector<std::string> refused = {"text/plain", "application/x-www-form-urlencoded",
                                              "multipart/form-data; boundary=b", "application/jsonx", ""};
    // The same body goes to every call; only the Content-Type is under test.
    const std::string body = R"({"user_id":"nobody","password":"x"})";
    for (const auto& call : calls) {
        for (const auto& type : refused) {
            const auto answer = api.post_raw(call.path, body, type, call.token);
            // Each refused type, an empty one included, gives 415 before the body is read.
            EXPECT_EQ(answer.status, 415) << call.path << " with " << type;
            EXPECT_FALSE(answer.detail().empty()) << call.path;
        }
        // The media type is matched case-insensitively and may carry parameters. Since
        // application/jsonx is refused, this is not a prefix match. Any status other than 415
        // passes.
        for (const std::string type : {"application/json", "Application/JSON; charset=utf-8"}) {
            EXPECT_NE(api.post_raw(call.path, body, type, call.token).status, 415) << call.path << " with " << type;
        }
    }
}

TEST(HttpHosts, ForeignHostNamesAreRefused) {
    ServerProcess server({"--server-name", "files.example"});
    Api api(server.port());
    const std::string port = std::to_string(server.port());
    // Loopback names and the configured --server-name pass with or without a port and in any case,
    // and reach the 401 for a missing token. Any other host, including names that merely start or
    // end with an allowed one, gets 421.
    const std::vector<std::pair<std::string, int>> cases = {
        {"127.0.0.1:" + port, 401}, {"localhost:" + port, 401},   {"LOCALHOST", 401},
        {"files.example", 401},     {"files.example:443", 401},   {"evil.example:" + port, 421},
        {"127.0.0.1.evil.example", 421}, {"files.example.evil", 421}, {"[::2]:" + port, 421},
    };
    for (const auto& [host, status] : cases) {
        const auto answer = api.get("/api/auth/me", "", {{"Host", host}, {"Origin", "tessavane://localhost"}});
        EXPECT_EQ(answer.status, status) << host;
        if (status == 421) {
            EXPECT_FALSE(answer.detail().empty()) << host;
            // A 421 still carries the CORS header for an allowed origin, so the app can read its
            // detail.
            EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "tessavane://localhost") << host;
        }
    }
}

TEST(HttpsContract, ACertificateAndKeyTurnOnHttps) {
    TempDir keys;
    const auto cert = keys.path() / "cert.pem";
    const auto key = keys.path() / "key.pem";
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a test certificate";

    ServerProcess server({"--tls-cert", cert.string(), "--tls-key", key.string()});
    // With TLS on, the start line announces an https address.
    EXPECT_EQ(server.start_line().rfind("tessavane-server listening on https://127.0.0.1:", 0), 0u) << server.start_line();

    httplib::SSLClient client("127.0.0.1", server.port());
    // The self-signed certificate serves as its own CA, so verification succeeds only if the
    // server presents it.
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    const auto answer = client.Get("/api/auth/me", {{"Origin", "tessavane://localhost"}});
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "tessavane://localhost");

    // Plain HTTP on the same port gets no answer.
    Api plain(server.port());
    // Any outcome other than a normal 401 passes, so plain HTTP does not reach the request
    // handlers.
    EXPECT_NE(plain.get("/api/auth/me").status, 401);
}

}  // namespace
}  // namespace tessavane::server_tests
