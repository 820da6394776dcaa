#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/base64.h"
#include "db/database.h"

namespace tessavane::server {

// A file id as the server knows it: its first uploader owns it; its chunks live in a folder
// named by `storage_name`, which the server chose.
struct StoredFile {
    std::int64_t ref = 0;
    std::int64_t owner_ref = 0;
    std::string storage_name;
};

struct StoredChunk {
    std::int64_t size = 0;
    Bytes digest;  // SHA-256 of the chunk bytes, to tell a retry from a different upload
    std::string blob_name;
};

struct TransferRecord {
    std::string file_id;
    std::int64_t sender_ref = 0;
    std::int64_t receiver_ref = 0;
    std::string sender_id;
    std::string receiver_id;
    std::int64_t total_chunks = 0;
    std::int64_t file_size = 0;
    std::string file_name;
    Bytes kem_ciphertext;
    Bytes global_signature;
    std::int64_t created_at = 0;
};

// A file id whose chunks were never recorded as a transfer, taken out of the database; its
// chunk files are still to be removed.
struct ExpiredFile {
    std::string storage_name;
    std::vector<std::string> blob_names;
};

struct OwnerCharge {
    std::int64_t all_bytes = 0;         // all the owner's chunks, recorded or not
    std::int64_t unrecorded_bytes = 0;  // those that no transfer record names yet
};

struct TransferPage {
    std::int64_t total = 0;
    std::vector<TransferRecord> items;
};

namespace transfer_store {

std::optional<StoredFile> find_file(Database::Connection& c, std::string_view file_id);
// The file's row, made for `owner_ref` when the id is new; the owner's claim counts as an
// upload that keeps the unrecorded file from expiring.
StoredFile claim_file(Database::Connection& c, std::string_view file_id, std::int64_t owner_ref,
                      std::string_view new_storage_name);

std::optional<StoredChunk> find_chunk(Database::Connection& c, std::int64_t file_ref, std::int64_t index);
// Adds the chunk to `file` as it was claimed, charged to its owner; false when the index already has a chunk, or when
// the file's row is no longer that claim: expired (its row id may even be another file's now)
// or recorded. A chunk stored between two transactions never lands in another file.
bool add_chunk(Database::Connection& c, const StoredFile& file, std::int64_t index, const StoredChunk& chunk);
bool is_recorded_blob(Database::Connection& c, std::string_view blob_name);
std::int64_t count_chunks_below(Database::Connection& c, std::int64_t file_ref, std::int64_t limit);

// The first chunk below `count` whose size is not `full_size` (or `last_size` for the last
// one), as its index and size.
std::optional<std::pair<std::int64_t, std::int64_t>> first_misfit_chunk(Database::Connection& c,
                                                                         std::int64_t file_ref, std::int64_t count,
                                                                         std::int64_t full_size,
                                                                         std::int64_t last_size);
// Removes the rows of the file's chunks at `first_index` and above, and gives their blob names.
std::vector<std::string> take_chunks_from(Database::Connection& c, std::int64_t file_ref, std::int64_t first_index);

// What the owner's chunks are charged against the quotas (see charged_size), as kept in the
// database while chunks are added, recorded and removed.
OwnerCharge charge_of(Database::Connection& c, std::int64_t owner_ref);
// Removes the rows of at most `most` unrecorded file ids whose last upload was at or before
// `untouched_since`, and gives what they had stored.
std::vector<ExpiredFile> take_expired_unrecorded(Database::Connection& c, std::int64_t untouched_since,
                                                 std::int64_t most);

std::optional<TransferRecord> find_transfer(Database::Connection& c, std::string_view file_id);
void add_transfer(Database::Connection& c, std::int64_t file_ref, const TransferRecord& record);

TransferPage list_sent(Database::Connection& c, std::int64_t sender_ref, std::int64_t page, std::int64_t size);
TransferPage list_received(Database::Connection& c, std::int64_t receiver_ref, std::int64_t page,
                           std::int64_t size);

}  // namespace transfer_store

}  // namespace tessavane::server
