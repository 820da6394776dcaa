// One server per data folder and per port: a second one is refused at once, with a message that
// says why, and the first one loses nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

// exit_code stays -1 when popen fails or the child did not exit normally. `output` holds stdout
// and stderr mixed.
struct ServerRun {
    int exit_code = -1;
    std::string output;
};

// Runs another server with `args` (bounded: one that wrongly keeps running is stopped).
ServerRun run_second_server(const std::string& args) {
    // `timeout 10` ends a server that keeps running. `2>&1` brings its error messages into the
    // pipe.
    const std::string command = "timeout 10 " + std::string(TESSAVANE_SERVER_BINARY) + " " + args + " 2>&1";
    ServerRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    // pclose gives the wait status; only a normal exit yields a code.
    const int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SingleInstance, ASecondServerOnTheSameDataFolderExitsAndLosesNothing) {
    ServerProcess server({"--code-resend-interval", "0"});
    Api api(server.port());
    const auto alice = create_user(api, server.outbox_dir());
    const auto bob = create_user(api, server.outbox_dir());
    const std::string kem = base64_of_size(kKemCiphertextSize);

    // One chunk answered and recorded, one answered and not yet recorded.
    const std::string recorded_id = random_file_id();
    const std::string recorded_chunk = random_bytes(4096);
    ASSERT_EQ(api.upload_chunk(alice.token, recorded_id, 0, recorded_chunk).status, 200);
    ASSERT_EQ(api.finalize(alice.token, recorded_id, alice.user_id, bob.user_id, 1, kem, "a.bin", 4068).status, 200);
    const std::string pending_id = random_file_id();
    const std::string pending_chunk = random_bytes(4096);
    ASSERT_EQ(api.upload_chunk(alice.token, pending_id, 0, pending_chunk).status, 200);

    // Port 0 lets the system pick a port, so the only clash is the data folder.
    const ServerRun second = run_second_server("--listen 127.0.0.1:0 --quiet --data-dir " + server.data_dir().string());
    EXPECT_NE(second.exit_code, 0);
    // 124 is the exit code `timeout` gives when it had to stop the command.
    EXPECT_EQ(second.exit_code == 124, false) << "the second server kept running";
    EXPECT_NE(second.output.find(server.data_dir().string()), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("in use"), std::string::npos) << second.output;

    // The recorded transfer still serves its bytes. The pending chunk can still be finalized and
    // then downloaded, so the second start touched neither.
    EXPECT_EQ(api.get("/files/download/" + recorded_id + "/chunk/0", bob.token).body, recorded_chunk);
    ASSERT_EQ(api.finalize(alice.token, pending_id, alice.user_id, bob.user_id, 1, kem, "b.bin", 4068).status, 200);
    EXPECT_EQ(api.get("/files/download/" + pending_id + "/chunk/0", bob.token).body, pending_chunk);
}

TEST(SingleInstance, APortInUseIsRefusedWithAClearMessage) {
    ServerProcess server;
    TempDir other;
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    // A fresh data folder, so the only clash is the port.
    const ServerRun second = run_second_server("--listen " + address + " --quiet --data-dir " + other.path().string());
    EXPECT_NE(second.exit_code, 0);
    EXPECT_EQ(second.exit_code == 124, false) << "the second server kept running";
    EXPECT_NE(second.output.find(address), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("in use"), std::string::npos) << second.output;
    // The first server still answers: 401 without a token.
    EXPECT_EQ(Api(server.port()).get("/api/auth/me").status, 401);
}

}  // namespace
}  // namespace tessavane::server_tests
