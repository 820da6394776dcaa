// Nothing that was answered as stored is lost when the process dies.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

TEST(Durability, RecordsAndChunksSurviveAKillInTheMiddleOfUploads) {
    ServerProcess server({"--code-resend-interval", "0"});
    Api api(server.port());
    const auto alice = create_user(api, server.outbox_dir());
    const auto bob = create_user(api, server.outbox_dir());
    const std::string kem = base64_of_size(kKemCiphertextSize);

    // A transfer recorded before the crash.
    const std::string done_id = random_file_id();
    const std::string done_chunk = random_bytes(4096);
    ASSERT_EQ(api.upload_chunk(alice.token, done_id, 0, done_chunk).status, 200);
    ASSERT_EQ(api.finalize(alice.token, done_id, alice.user_id, bob.user_id, 1, kem, "done.bin", 4068).status, 200);

    // A transfer whose chunks are in flight when the process is killed.
    constexpr int kChunks = 16;
    constexpr std::size_t kLastPlain = 1000;
    const std::string open_id = random_file_id();
    std::vector<std::string> chunks;
    for (int i = 0; i < kChunks; ++i) {
        chunks.push_back(random_bytes(i + 1 < kChunks ? kSealedChunkSize : kLastPlain + kChunkOverhead));
    }
    std::atomic<int> next{0};
    std::mutex acked_mutex;
    std::set<int> acked;
    std::vector<std::thread> uploaders;
    for (int t = 0; t < 4; ++t) {
        uploaders.emplace_back([&] {
            Api own(server.port());
            for (int i = next++; i < kChunks; i = next++) {
                if (own.upload_chunk(alice.token, open_id, i, chunks[static_cast<std::size_t>(i)]).status != 200) return;
                std::lock_guard lock(acked_mutex);
                acked.insert(i);
            }
        });
    }
    for (int spins = 0; spins < 500; ++spins) {
        {
            std::lock_guard lock(acked_mutex);
            if (acked.size() >= 8) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server.stop(SIGKILL);
    for (auto& t : uploaders) t.join();
    ASSERT_GE(acked.size(), 8u);
    ASSERT_LT(acked.size(), static_cast<std::size_t>(kChunks)) << "the kill came too late to test anything";

    // What a kill between storing and recording would leave: a whole file that no record
    // names, and a temporary one.
    const auto leftovers = server.data_dir() / "chunks" / "0123456789abcdef0123456789abcdef";
    std::filesystem::create_directories(leftovers);
    std::ofstream(leftovers / "feedfacefeedfacefeedfacefeedface.chunk") << "orphan";
    std::ofstream(leftovers / "feedfacefeedfacefeedfacefeedface.partial") << "half";

    server.restart();
    Api after(server.port());

    // The earlier record, its chunk and the sessions are all still there.
    const auto inbox = after.get("/files/list/" + bob.user_id + "?page=1&size=10", bob.token);
    ASSERT_EQ(inbox.status, 200);
    EXPECT_EQ(inbox.json()["total"], 1);
    EXPECT_TRUE(after.get("/files/download/" + done_id + "/chunk/0", bob.token).body == done_chunk);

    // The client resends what it never saw acknowledged; the acknowledged chunks are kept.
    for (int i = 0; i < kChunks; ++i) {
        if (acked.count(i)) continue;
        ASSERT_EQ(after.upload_chunk(alice.token, open_id, i, chunks[static_cast<std::size_t>(i)]).status, 200) << i;
    }
    const long long size = static_cast<long long>(kChunks - 1) * static_cast<long long>(kPlainChunkSize) + kLastPlain;
    ASSERT_EQ(after.finalize(alice.token, open_id, alice.user_id, bob.user_id, kChunks, kem, "big.bin", size).status, 200);
    for (int i = 0; i < kChunks; ++i) {
        const auto chunk = after.get("/files/download/" + open_id + "/chunk/" + std::to_string(i), bob.token);
        ASSERT_EQ(chunk.status, 200);
        EXPECT_TRUE(chunk.body == chunks[static_cast<std::size_t>(i)]) << "chunk " << i << " changed";
    }

    // Interrupted writes leave nothing behind once the server is up again: no temporary file,
    // and no stored file that no record names.
    std::size_t stored = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.data_dir() / "chunks")) {
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
        stored += entry.path().extension() == ".chunk";
    }
    EXPECT_EQ(stored, static_cast<std::size_t>(kChunks) + 1);
}

TEST(Durability, SigtermStopsTheServerCleanly) {
    ServerProcess server;
    Api api(server.port());
    const auto user = create_user(api, server.outbox_dir());
    const int status = server.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    server.restart();
    Api after(server.port());
    EXPECT_EQ(after.get("/api/auth/me", user.token).status, 200);
}

}  // namespace
}  // namespace tessavane::server_tests
