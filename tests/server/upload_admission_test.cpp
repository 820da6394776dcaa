// What an upload may hold of the server while its body arrives: nothing before its token is
// known good, a connection only while the body keeps moving, and a few uploads per user at once.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/raw_connection.h"
#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

constexpr std::size_t kDeclaredBody = 1024 * 1024;

// The head of an upload that declares a body of `declared` bytes (1 MiB unless told), and the
// start of that body up to the bytes of its file part.
std::string upload_start(const std::string& token, std::size_t declared = kDeclaredBody) {
    const std::string form = "--tsv-form\r\nContent-Disposition: form-data; name=\"file_id\"\r\n\r\n" +
                             random_file_id() +
                             "\r\n--tsv-form\r\nContent-Disposition: form-data; name=\"chunk_index\"\r\n\r\n0\r\n"
                             "--tsv-form\r\nContent-Disposition: form-data; name=\"file\"; filename=\"c\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    return "POST /files/upload_chunk HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") +
           "Content-Type: multipart/form-data; boundary=tsv-form\r\nContent-Length: " + std::to_string(declared) +
           "\r\n\r\n" + form;
}

std::size_t staged_files(const ServerProcess& server) {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(server.data_dir() / "chunks" / "incoming", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        count += it->path().extension() == ".partial" ? 1 : 0;
    }
    return count;
}

bool eventually(const std::function<bool()>& done, int wait_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(UploadAdmission, AnUploadWithoutALiveTokenIsRefusedBeforeItsBodyIsKept) {
    ServerProcess server;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no token", ""},
        {"an unknown token", std::string(64, 'a')},
    };
    for (const auto& [name, token] : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.send(upload_start(token) + std::string(32 * 1024, 'x'))) << name;
        const std::string answer = connection.receive(3000, 64 * 1024);
        EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << name << ": " << answer.substr(0, 80);
        EXPECT_TRUE(connection.closed_within(3000)) << name;
        EXPECT_EQ(staged_files(server), 0u) << name;
    }
    // A client that writes its whole body before it reads still gets the answer, not a reset.
    const std::size_t chunk_form = kPlainChunkSize + 28 + 400;
    RawConnection whole(server.port());
    EXPECT_TRUE(whole.send(upload_start("", chunk_form) + std::string(kPlainChunkSize + 28, 'x')));
    EXPECT_EQ(whole.receive(3000, 64 * 1024).rfind("HTTP/1.1 401", 0), 0u);
}

TEST(UploadAdmission, ABodyThatFallsBehindIsCutAndItsStagedFileRemoved) {
    // At least 4 KiB in every second of the body.
    ServerProcess server({"--body-min-rate", "4096", "--body-rate-window", "1"});
    Api api(server.port());
    const TestUser user = create_user(api, server.outbox_dir());

    const std::vector<std::pair<const char*, std::size_t>> cases = {
        {"fast at first, then a trickle", 64 * 1024},
        {"a trickle from the start", 1024},
    };
    for (const auto& [name, first_bytes] : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.send(upload_start(user.token) + std::string(first_bytes, 'x'))) << name;
        ASSERT_TRUE(eventually([&] { return staged_files(server) == 1; })) << name << ": nothing was staged";
        bool cut = false;
        for (int i = 0; i < 40 && !cut; ++i) cut = !connection.send("x") || connection.closed_within(200);
        EXPECT_TRUE(cut) << name << ": a trickled body held its connection";
        EXPECT_TRUE(eventually([&] { return staged_files(server) == 0; })) << name << ": the staged file stayed";
    }
    // A body that keeps moving is taken as before.
    EXPECT_EQ(api.upload_chunk(user.token, random_file_id(), 0, random_bytes(kPlainChunkSize + 28)).status, 200);
}

TEST(UploadAdmission, OneUserHoldsOnlySoManyUploadsAtOnce) {
    ServerProcess server({"--uploads-per-user", "2"});
    Api api(server.port());
    const TestUser alice = create_user(api, server.outbox_dir());
    const TestUser bob = create_user(api, server.outbox_dir());

    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(held.back()->send(upload_start(alice.token) + "x"));
    }
    ASSERT_TRUE(eventually([&] { return staged_files(server) == 2; }));
    RawConnection third(server.port());
    third.send(upload_start(alice.token) + std::string(32 * 1024, 'x'));
    const std::string answer = third.receive(3000, 64 * 1024);
    EXPECT_EQ(answer.rfind("HTTP/1.1 429", 0), 0u) << answer.substr(0, 80);
    EXPECT_NE(answer.find("Retry-After"), std::string::npos);
    EXPECT_EQ(staged_files(server), 2u);
    EXPECT_EQ(api.upload_chunk(bob.token, random_file_id(), 0, random_bytes(100)).status, 200) << "per user";

    // A place is free again once an upload ends.
    held.pop_back();
    EXPECT_TRUE(eventually(
        [&] { return api.upload_chunk(alice.token, random_file_id(), 0, random_bytes(100)).status == 200; }));
}

}  // namespace
}  // namespace tessavane::server_tests
