// What a sender may leave on the server's disk: chunk indexes only up to the largest file, a
// quota of chunks not yet recorded as a transfer and one of all chunks (each chunk charged at
// least 64 KiB), an end for chunks that never are, records only of chunks that fit the file, and
// a reserve of free space.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

// The chunk files the server keeps, wherever they are.
std::size_t stored_chunk_files(const ServerProcess& server) {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(server.data_dir() / "chunks", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        count += it->path().extension() == ".chunk" ? 1 : 0;
    }
    return count;
}

// What a stored chunk is charged at least against the quotas.
constexpr long kChargeUnit = 64 * 1024;

// A server with the limits of `args`, and two users: alice sends, bob receives.
struct TwoUsers {
    explicit TwoUsers(std::vector<std::string> args) : server(std::move(args)), api(server.port()) {}
    ServerProcess server;
    Api api;
    TestUser alice = create_user(api, server.outbox_dir());
    TestUser bob = create_user(api, server.outbox_dir());
};

// The record of a file of `chunks` chunks whose last chunk holds `last_plain` bytes of plaintext.
Answer record(Api& api, const TestUser& from, const TestUser& to, const std::string& file_id, long chunks,
              std::size_t last_plain = 1) {
    return api.finalize(from.token, file_id, from.user_id, to.user_id, chunks, base64_of_size(kKemCiphertextSize),
                        "f.bin", static_cast<long long>(kPlainChunkSize) * (chunks - 1) + static_cast<long long>(last_plain));
}

// Chunk `index` of such a file, sealed: full but for the last.
std::string sealed_chunk(long index, long chunks, std::size_t last_plain = 1) {
    return random_bytes(index + 1 < chunks ? kSealedChunkSize : last_plain + kChunkOverhead);
}

TEST(UploadLimits, IndexesBeyondTheLargestFileAreRefusedAndLeaveNothingBehind) {
    // Two chunks: files up to 10 MiB.
    TwoUsers users({"--max-file-size", std::to_string(2 * kPlainChunkSize)});
    auto& [server, api, alice, bob] = users;

    const std::string refused_id = random_file_id();
    for (const char* index : {"2", "999999999"}) {
        const auto answer = api.upload_chunk(alice.token, refused_id, std::stol(index), random_bytes(64));
        EXPECT_EQ(answer.status, 413) << index;
        EXPECT_FALSE(answer.detail().empty());
    }
    EXPECT_EQ(stored_chunk_files(server), 0u);
    // The refused id was not even claimed: another user may still use it.
    EXPECT_EQ(api.upload_chunk(bob.token, refused_id, 0, random_bytes(64)).status, 200);

    const std::string file_id = random_file_id();
    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 1, sealed_chunk(1, 2)).status, 200);
    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 0, sealed_chunk(0, 2)).status, 200);
    EXPECT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 3, base64_of_size(kKemCiphertextSize),
                           "big.bin", 2 * static_cast<long long>(kPlainChunkSize) + 1)
                  .status,
              413);
    EXPECT_EQ(record(api, alice, bob, file_id, 2).status, 200);
}

TEST(UploadLimits, UnrecordedChunksOfOneUserStayWithinTheQuota) {
    TwoUsers users({"--unrecorded-quota", std::to_string(3 * kChargeUnit)});
    auto& [server, api, alice, bob] = users;
    // Files of one chunk of 1000 sealed bytes each, charged a unit each.
    const std::vector<std::string> files = {random_file_id(), random_file_id(), random_file_id(), random_file_id()};
    const std::string chunk(1000, 'c');
    const std::size_t plain = chunk.size() - kChunkOverhead;

    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(api.upload_chunk(alice.token, files[i], 0, chunk).status, 200);
    const auto full = api.upload_chunk(alice.token, files[3], 0, chunk);
    EXPECT_EQ(full.status, 507);
    EXPECT_FALSE(full.detail().empty());
    EXPECT_EQ(api.upload_chunk(alice.token, files[0], 0, chunk).status, 200) << "a retry adds nothing";
    EXPECT_EQ(api.upload_chunk(bob.token, random_file_id(), 0, chunk).status, 200) << "the quota is per user";

    // Recording a transfer gives its bytes back.
    ASSERT_EQ(record(api, alice, bob, files[0], 1, plain).status, 200);
    EXPECT_EQ(api.upload_chunk(alice.token, files[3], 0, chunk).status, 200);
    EXPECT_EQ(record(api, alice, bob, files[3], 1, plain).status, 200);
}

TEST(UploadLimits, ChunksNeverRecordedExpireAndRecordedOnesStay) {
    TwoUsers users({"--unrecorded-lifetime", "2"});
    auto& [server, api, alice, bob] = users;

    const std::string kept = random_file_id();
    const std::string chunk = random_bytes(500);
    ASSERT_EQ(api.upload_chunk(alice.token, kept, 0, chunk).status, 200);
    ASSERT_EQ(record(api, alice, bob, kept, 1, chunk.size() - kChunkOverhead).status, 200);
    const std::string abandoned = random_file_id();
    ASSERT_EQ(api.upload_chunk(alice.token, abandoned, 0, random_bytes(500)).status, 200);
    ASSERT_EQ(stored_chunk_files(server), 2u);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stored_chunk_files(server) > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(stored_chunk_files(server), 1u) << "the abandoned chunk was never removed";
    const auto recorded = record(api, alice, bob, abandoned, 1);
    EXPECT_EQ(recorded.status, 400) << recorded.body;
    const auto download = api.get("/files/download/" + kept + "/chunk/0", bob.token);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, chunk);
}

TEST(UploadLimits, ARecordNeedsChunksOfTheSizesItsFileSizeGives) {
    TwoUsers users({});
    auto& [server, api, alice, bob] = users;
    struct Case {
        const char* name;
        std::size_t first_size;
        std::size_t last_size;
    };
    // Two chunks: a full one, and one holding the last 100 bytes of plaintext.
    const std::vector<Case> misfits = {
        {"a short first chunk", kSealedChunkSize - 1, 100 + kChunkOverhead},
        {"a last chunk one byte long", kSealedChunkSize, 100 + kChunkOverhead + 1},
        {"a last chunk without its overhead", kSealedChunkSize, 100},
    };
    for (const auto& c : misfits) {
        const std::string file_id = random_file_id();
        ASSERT_EQ(api.upload_chunk(alice.token, file_id, 0, random_bytes(c.first_size)).status, 200) << c.name;
        ASSERT_EQ(api.upload_chunk(alice.token, file_id, 1, random_bytes(c.last_size)).status, 200) << c.name;
        const auto refused = record(api, alice, bob, file_id, 2, 100);
        EXPECT_EQ(refused.status, 400) << c.name;
        EXPECT_FALSE(refused.detail().empty()) << c.name;
    }
    const std::string file_id = random_file_id();
    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 0, sealed_chunk(0, 2, 100)).status, 200);
    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 1, sealed_chunk(1, 2, 100)).status, 200);
    EXPECT_EQ(record(api, alice, bob, file_id, 2, 100).status, 200);
}

TEST(UploadLimits, ChunksPastTheRecordedCountAreRemovedWhenTheRecordLands) {
    TwoUsers users({});
    auto& [server, api, alice, bob] = users;
    const std::string file_id = random_file_id();
    for (long index : {0L, 1L, 2L, 7L}) {
        ASSERT_EQ(api.upload_chunk(alice.token, file_id, index, random_bytes(100)).status, 200) << index;
    }
    ASSERT_EQ(stored_chunk_files(server), 4u);
    ASSERT_EQ(record(api, alice, bob, file_id, 1, 100 - kChunkOverhead).status, 200);
    EXPECT_EQ(stored_chunk_files(server), 1u);
    EXPECT_EQ(api.get("/files/download/" + file_id + "/chunk/0", bob.token).status, 200);
    EXPECT_EQ(api.upload_chunk(alice.token, file_id, 2, random_bytes(100)).status, 409);
}

TEST(UploadLimits, RecordedChunksCountAgainstTheUsersQuota) {
    TwoUsers users({"--user-quota", std::to_string(3 * kChargeUnit)});
    auto& [server, api, alice, bob] = users;
    const std::string chunk(1000, 'c');
    const std::size_t plain = chunk.size() - kChunkOverhead;

    for (int i = 0; i < 3; ++i) {
        const std::string file_id = random_file_id();
        ASSERT_EQ(api.upload_chunk(alice.token, file_id, 0, chunk).status, 200) << i;
        ASSERT_EQ(record(api, alice, bob, file_id, 1, plain).status, 200) << i;
    }
    const auto full = api.upload_chunk(alice.token, random_file_id(), 0, chunk);
    EXPECT_EQ(full.status, 507);
    EXPECT_FALSE(full.detail().empty());
    EXPECT_EQ(stored_chunk_files(server), 3u);
    EXPECT_EQ(api.upload_chunk(bob.token, random_file_id(), 0, chunk).status, 200) << "the quota is per user";
}

TEST(UploadLimits, TinyChunksAreChargedAUnitEach) {
    for (const char* quota : {"--user-quota", "--unrecorded-quota"}) {
        // Room for ten units: ten chunks of 29 bytes fill it, though they hold 290 bytes.
        TwoUsers users({quota, std::to_string(10 * kChargeUnit)});
        auto& [server, api, alice, bob] = users;
        const std::string file_id = random_file_id();
        std::vector<std::string> chunks;
        for (long index = 0; index < 10; ++index) {
            chunks.push_back(random_bytes(29));
            ASSERT_EQ(api.upload_chunk(alice.token, file_id, index, chunks.back()).status, 200) << quota << index;
        }
        EXPECT_EQ(api.upload_chunk(alice.token, file_id, 0, chunks[0]).status, 200) << quota << ": a retry adds nothing";
        const auto full = api.upload_chunk(alice.token, file_id, 10, random_bytes(29));
        EXPECT_EQ(full.status, 507) << quota;
        EXPECT_FALSE(full.detail().empty()) << quota;
        EXPECT_EQ(api.upload_chunk(alice.token, random_file_id(), 0, random_bytes(29)).status, 507) << quota;
        EXPECT_EQ(stored_chunk_files(server), 10u) << quota;
    }
}

TEST(UploadLimits, AnUploadRefusedForTheQuotaClaimsNoFileId) {
    TwoUsers users({"--user-quota", std::to_string(kChargeUnit)});
    auto& [server, api, alice, bob] = users;
    ASSERT_EQ(api.upload_chunk(alice.token, random_file_id(), 0, random_bytes(100)).status, 200);
    const std::string refused_id = random_file_id();
    ASSERT_EQ(api.upload_chunk(alice.token, refused_id, 0, random_bytes(100)).status, 507);
    // Another user may still take the id.
    EXPECT_EQ(api.upload_chunk(bob.token, refused_id, 0, random_bytes(100)).status, 200);
}

TEST(UploadLimits, UploadsStopWhileTheDataVolumeIsBelowTheReserve) {
    TwoUsers users({"--disk-reserve", "999999999999"});
    auto& [server, api, alice, bob] = users;
    const std::string file_id = random_file_id();
    const auto refused = api.upload_chunk(alice.token, file_id, 0, random_bytes(100));
    EXPECT_EQ(refused.status, 507);
    EXPECT_FALSE(refused.detail().empty());
    EXPECT_EQ(stored_chunk_files(server), 0u);
    // Nothing was claimed either: another user may still take the file id.
    TwoUsers roomy({"--disk-reserve", "0"});
    EXPECT_EQ(roomy.api.upload_chunk(roomy.alice.token, file_id, 0, random_bytes(100)).status, 200);
}

}  // namespace
}  // namespace tessavane::server_tests
