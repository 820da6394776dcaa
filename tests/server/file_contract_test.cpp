// Chunk upload, transfer records, lists, metadata and chunk download, with their access rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

// The largest chunk that upload accepts: a full plaintext chunk plus the 28 bytes that each stored
// chunk carries beyond its plaintext. UploadRefusesMalformedChunks expects 413 at one byte past
// this, and 400 at 27 bytes, one short of an empty chunk.
constexpr std::size_t kFullChunk = kPlainChunkSize + 28;

// Builds on ServerSuite, which supplies the api client, new_user() and server() that every test
// below uses.
class FileContract : public ServerSuite {
protected:
    // Sends a file of `plain_size` bytes from `from` to `to`; gives the file id and the chunks.
    struct Sent {
        // The id comes from random_file_id(), so each send creates a fresh transfer that no
        // earlier test can collide with.
        std::string file_id;
        // Chunk bodies in upload order; tests compare downloads against these exact bytes.
        std::vector<std::string> chunks;
        // The kem value sent to finalize; the list and metadata answers must echo it unchanged.
        std::string kem;
        // The plaintext size reported to finalize, not the sum of chunk lengths, which is 28 bytes
        // more per chunk.
        long long plain_size = 0;
    };

    Sent send(const TestUser& from, const TestUser& to, long long plain_size, const std::string& name = "report.pdf") {
        // The kem is random base64 of kKemCiphertextSize, the only length finalize accepts (1087
        // bytes is refused in ARecordNeeds...).
        Sent sent{random_file_id(), {}, base64_of_size(kKemCiphertextSize), plain_size};
        // Splits plain_size into kPlainChunkSize pieces. For example, kPlainChunkSize + 1000 gives
        // offsets 0 and kPlainChunkSize, so there are two chunks and the last holds 1000 plaintext
        // bytes. A plain_size of 0 yields no chunks at all.
        for (long long offset = 0; offset < plain_size; offset += static_cast<long long>(kPlainChunkSize)) {
            const auto plain = std::min<long long>(static_cast<long long>(kPlainChunkSize), plain_size - offset);
            // Content is random, and only the length matters: plaintext piece plus 28, so the last
            // chunk above is 1028 bytes.
            sent.chunks.push_back(random_bytes(static_cast<std::size_t>(plain) + 28));
        }
        for (std::size_t i = 0; i < sent.chunks.size(); ++i) {
            // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
            // functions returning void, and this helper returns Sent.
            EXPECT_EQ(api.upload_chunk(from.token, sent.file_id, static_cast<long>(i), sent.chunks[i]).status, 200);
        }
        // The server checks the chunk count and plain_size against the stored chunks, as
        // ARecordNeedsTheCallerAsSenderAKnownReceiverAndEveryChunk shows, so both must match what
        // was uploaded.
        const auto recorded = api.finalize(from.token, sent.file_id, from.user_id, to.user_id,
                                           static_cast<long>(sent.chunks.size()), sent.kem, name, plain_size);
        EXPECT_EQ(recorded.status, 200) << recorded.body;
        return sent;
    }
};

TEST_F(FileContract, ARecordedTransferReachesTheReceiverWholeAndNobodyElse) {
    const auto alice = new_user();
    const auto bob = new_user();
    const auto carol = new_user();
    // One byte over a chunk's worth forces a full first chunk and a short second one. The
    // non-ASCII name checks that names round-trip unchanged.
    const auto sent = send(alice, bob, static_cast<long long>(kPlainChunkSize) + 1000, "年度报告.pdf");
    ASSERT_EQ(sent.chunks[0].size(), kFullChunk);

    const auto inbox = api.get("/files/list/" + bob.user_id + "?page=1&size=10", bob.token);
    ASSERT_EQ(inbox.status, 200) << inbox.body;
    ASSERT_EQ(inbox.json()["total"], 1);
    const auto item = inbox.json()["items"][0];
    EXPECT_EQ(item["file_id"], sent.file_id);
    EXPECT_EQ(item["sender_id"], alice.user_id);
    EXPECT_EQ(item["total_chunks"], 2);
    EXPECT_EQ(item["file_name"], "年度报告.pdf");
    EXPECT_EQ(item["file_size"], sent.plain_size);
    EXPECT_EQ(item["kem_ciphertext"], sent.kem);
    // The list reports global_signature with the same value as kem_ciphertext.
    EXPECT_EQ(item["global_signature"], sent.kem);
    EXPECT_TRUE(item["created_at"].is_string());

    const auto outbox = api.get("/files/sent?page=1&size=10", alice.token);
    ASSERT_EQ(outbox.json()["total"], 1);
    EXPECT_EQ(outbox.json()["items"][0]["receiver_id"], bob.user_id);
    EXPECT_EQ(outbox.json()["items"][0]["file_name"], "年度报告.pdf");
    // Bob sent nothing, so the sent list is scoped to the caller and not to any transfer they take
    // part in.
    EXPECT_EQ(api.get("/files/sent?page=1&size=10", bob.token).json()["total"], 0);

    // Both the sender and the receiver may read the metadata and every chunk.
    for (const auto* who : {&alice, &bob}) {
        const auto meta = api.get("/api/transfer/download/" + sent.file_id + "/meta", who->token);
        ASSERT_EQ(meta.status, 200);
        EXPECT_EQ(meta.json()["kem_ciphertext"], sent.kem);
        EXPECT_EQ(meta.json()["total_chunks"], 2);
        for (std::size_t i = 0; i < sent.chunks.size(); ++i) {
            const auto chunk = api.get("/files/download/" + sent.file_id + "/chunk/" + std::to_string(i), who->token);
            ASSERT_EQ(chunk.status, 200);
            // Compared as a bool, so that a mismatch prints the chunk index rather than two binary
            // bodies.
            EXPECT_EQ(chunk.body == sent.chunks[i], true) << "chunk " << i << " came back changed";
            EXPECT_EQ(chunk.header("Content-Type"), "application/octet-stream");
        }
    }
    // Index 2 is one past the last of the two chunks.
    EXPECT_EQ(api.get("/files/download/" + sent.file_id + "/chunk/2", bob.token).status, 404);

    // A third user learns nothing: not the list, not the metadata, not a chunk.
    EXPECT_EQ(api.get("/files/list/" + bob.user_id + "?page=1&size=10", carol.token).status, 403);
    // To an outsider, the metadata and chunks answer 404 rather than 403, so the id's existence is
    // not confirmed. A list for another user's id answers 403.
    EXPECT_EQ(api.get("/api/transfer/download/" + sent.file_id + "/meta", carol.token).status, 404);
    EXPECT_EQ(api.get("/files/download/" + sent.file_id + "/chunk/0", carol.token).status, 404);
    // Without a token, or with a malformed one, the answer is 401 before any ownership check.
    EXPECT_EQ(api.get("/files/download/" + sent.file_id + "/chunk/0").status, 401);
    EXPECT_EQ(api.get("/files/download/" + sent.file_id + "/chunk/0", "not-a-token").status, 401);
}

TEST_F(FileContract, RetriesAreAcceptedAndDifferentContentConflicts) {
    const auto alice = new_user();
    const auto bob = new_user();
    const std::string file_id = random_file_id();
    const std::string chunk = random_bytes(1028);
    const std::string kem = base64_of_size(kKemCiphertextSize);

    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 0, chunk).status, 200);
    // Re-sending identical bytes for an index is accepted as a retry; different bytes at the same
    // index give 409.
    EXPECT_EQ(api.upload_chunk(alice.token, file_id, 0, chunk).status, 200);
    EXPECT_EQ(api.upload_chunk(alice.token, file_id, 0, random_bytes(1028)).status, 409);

    ASSERT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 1, kem, "a.txt", 1000).status, 200);
    // An identical finalize is accepted again, but changing any field, here only the name,
    // conflicts.
    EXPECT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 1, kem, "a.txt", 1000).status, 200);
    EXPECT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 1, kem, "b.txt", 1000).status, 409);
    // After finalize, a retry of an existing chunk still succeeds, while a new index is refused
    // with 409.
    EXPECT_EQ(api.upload_chunk(alice.token, file_id, 0, chunk).status, 200);
    EXPECT_EQ(api.upload_chunk(alice.token, file_id, 1, chunk).status, 409);
    // The repeated finalize did not create a second transfer.
    EXPECT_EQ(api.get("/files/list/" + bob.user_id, bob.token).json()["total"], 1);
    EXPECT_EQ(api.get("/files/download/" + file_id + "/chunk/0", bob.token).body == chunk, true);
}

TEST_F(FileContract, RacingUploadsOfOneIndexKeepExactlyOneWinner) {
    const auto alice = new_user();
    const auto bob = new_user();
    const auto stored_chunk_files = [&] {
        std::size_t count = 0;
        // Counts .chunk files under the data directory; taking the difference from `before`
        // ignores files already stored by earlier uploads.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(server().data_dir() / "chunks")) {
            count += entry.path().extension() == ".chunk";
        }
        return count;
    };
    const std::size_t before = stored_chunk_files();

    const std::string file_id = random_file_id();
    constexpr int kRacers = 8;
    std::vector<std::string> contents;
    // Eight distinct 512 KiB bodies, so the downloaded bytes reveal which racer won.
    for (int i = 0; i < kRacers; ++i) contents.push_back(random_bytes(512 * 1024));
    std::vector<int> statuses(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
        // Each thread opens its own Api client, so no connection is shared, and each writes only
        // its own statuses slot.
        racers.emplace_back([&, i] {
            Api own(server().port());
            statuses[static_cast<std::size_t>(i)] = own.upload_chunk(alice.token, file_id, 0, contents[static_cast<std::size_t>(i)]).status;
        });
    }
    for (auto& racer : racers) racer.join();

    const auto winner = std::find(statuses.begin(), statuses.end(), 200);
    ASSERT_NE(winner, statuses.end());
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    // One racer gets 200 and all seven others get 409; none fails in another way.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), kRacers - 1);
    // 512 * 1024 - 28 is the plaintext size of the single 512 KiB chunk, so finalize's size check
    // passes.
    ASSERT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 1, base64_of_size(kKemCiphertextSize), "r",
                           512 * 1024 - 28)
                  .status,
              200);
    const auto chunk = api.get("/files/download/" + file_id + "/chunk/0", bob.token);
    EXPECT_TRUE(chunk.body == contents[static_cast<std::size_t>(winner - statuses.begin())]);
    // Exactly one new chunk file: a losing upload leaves nothing on disk.
    EXPECT_EQ(stored_chunk_files() - before, 1u) << "the losers' files stayed on disk";
}

TEST_F(FileContract, TheFirstUploaderOwnsAFileId) {
    const auto alice = new_user();
    const auto mallory = new_user();
    const std::string file_id = random_file_id();
    const std::string kem = base64_of_size(kKemCiphertextSize);
    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 0, random_bytes(100)).status, 200);

    // The other user is refused even at an index alice never used, because the id belongs to
    // whoever uploaded first.
    EXPECT_EQ(api.upload_chunk(mallory.token, file_id, 1, random_bytes(100)).status, 403);
    EXPECT_EQ(api.finalize(mallory.token, file_id, mallory.user_id, alice.user_id, 1, kem, "x", 72).status, 403);
    // Naming alice as sender does not help, since the sender must be the caller.
    EXPECT_EQ(api.finalize(mallory.token, file_id, alice.user_id, mallory.user_id, 1, kem, "x", 72).status, 403);
}

TEST_F(FileContract, UploadRefusesMalformedChunks) {
    const auto alice = new_user();
    const std::string id = random_file_id();
    struct Case {
        const char* name;
        httplib::MultipartFormDataItems form;
        int status;
    };
    // Each case holds a multipart form and the status expected for it; oversize is 413, and every
    // other malformation is 400.
    const std::vector<Case> cases = {
        {"chunk of 27 bytes", {{"file_id", id, "", ""}, {"chunk_index", "0", "", ""}, {"file", random_bytes(27), "f", ""}}, 400},
        {"chunk one byte too large",
         {{"file_id", id, "", ""}, {"chunk_index", "0", "", ""}, {"file", random_bytes(kFullChunk + 1), "f", ""}},
         413},
        {"file id with a path", {{"file_id", "../etc", "", ""}, {"chunk_index", "0", "", ""}, {"file", random_bytes(64), "f", ""}}, 400},
        {"file id of 65 characters",
         {{"file_id", std::string(65, 'a'), "", ""}, {"chunk_index", "0", "", ""}, {"file", random_bytes(64), "f", ""}},
         400},
        {"negative index", {{"file_id", id, "", ""}, {"chunk_index", "-1", "", ""}, {"file", random_bytes(64), "f", ""}}, 400},
        {"index not a number", {{"file_id", id, "", ""}, {"chunk_index", "0x1", "", ""}, {"file", random_bytes(64), "f", ""}}, 400},
        {"no file part", {{"file_id", id, "", ""}, {"chunk_index", "0", "", ""}}, 400},
        {"no file id", {{"chunk_index", "0", "", ""}, {"file", random_bytes(64), "f", ""}}, 400},
    };
    for (const auto& c : cases) {
        const auto answer = api.post_form("/files/upload_chunk", c.form, alice.token);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
        // Every refusal must also carry a non-empty detail message.
        EXPECT_FALSE(answer.detail().empty()) << c.name;
    }
    // A JSON body instead of a multipart form is refused.
    EXPECT_EQ(api.post_json("/files/upload_chunk", {{"file_id", id}}, alice.token).status, 400);
}

TEST_F(FileContract, ARecordNeedsTheCallerAsSenderAKnownReceiverAndEveryChunk) {
    const auto alice = new_user();
    const auto bob = new_user();
    const std::string kem = base64_of_size(kKemCiphertextSize);
    const std::string file_id = random_file_id();
    // Two chunks' worth of plaintext, but only chunk 1 uploaded.
    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 1, random_bytes(128)).status, 200);
    // kPlainChunkSize + 100 needs two chunks: a full chunk 0 and a chunk 1 of 100 plaintext bytes,
    // which matches the 128 bytes uploaded.
    const long long size = static_cast<long long>(kPlainChunkSize) + 100;

    // The sender named in the record must be the caller.
    EXPECT_EQ(api.finalize(alice.token, file_id, bob.user_id, bob.user_id, 2, kem, "x", size).status, 403);
    // An unknown receiver gives 404.
    EXPECT_EQ(api.finalize(alice.token, file_id, alice.user_id, unique_name("ghost"), 2, kem, "x", size).status, 404);
    // Chunk 0 is still missing.
    EXPECT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 2, kem, "x", size).status, 400);
    // Three chunks do not fit a size that needs two.
    EXPECT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 3, kem, "x", size).status, 400);
    // A kem one byte short of kKemCiphertextSize is refused.
    EXPECT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 2, base64_of_size(1087), "x", size).status,
              400);
    // A fresh id with no uploaded chunks cannot be finalized.
    EXPECT_EQ(api.finalize(alice.token, random_file_id(), alice.user_id, bob.user_id, 1, kem, "x", 10).status, 400);

    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 0, random_bytes(kFullChunk)).status, 200);
    // With chunk 0 present, the same record that failed above is accepted.
    EXPECT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 2, kem, "x", size).status, 200);
}

TEST_F(FileContract, ListsArePagedNewestFirst) {
    const auto alice = new_user();
    const auto bob = new_user();
    std::vector<std::string> ids;
    // Twelve transfers, each of 10 plaintext bytes, so each has a single chunk.
    for (int i = 0; i < 12; ++i) ids.push_back(send(alice, bob, 10, "f" + std::to_string(i)).file_id);

    const auto first = api.get("/files/list/" + bob.user_id + "?page=1&size=10", bob.token);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json()["total"], 12);
    ASSERT_EQ(first.json()["items"].size(), 10u);
    // Newest first: the first item on page 1 is the last one sent.
    EXPECT_EQ(first.json()["items"][0]["file_id"], ids.back());
    const auto second = api.get("/files/list/" + bob.user_id + "?page=2&size=10", bob.token);
    ASSERT_EQ(second.json()["items"].size(), 2u);
    // Page 2 holds the remaining two, and the oldest transfer comes last.
    EXPECT_EQ(second.json()["items"][1]["file_id"], ids.front());
    EXPECT_EQ(api.get("/files/sent?page=2&size=10", alice.token).json()["items"].size(), 2u);

    // Page must be at least 1 and size between 1 and 100. Non-numeric values, and a negative page
    // with no size, are also refused.
    for (const char* query : {"?page=0&size=10", "?page=1&size=0", "?page=1&size=101", "?page=x&size=10", "?page=-1"}) {
        EXPECT_EQ(api.get(std::string("/files/sent") + query, alice.token).status, 400) << query;
    }
}

}  // namespace
}  // namespace tessavane::server_tests
