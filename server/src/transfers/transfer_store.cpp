/*
 * Reads and writes uploaded files, their chunks and transfer records through one
 * Database::Connection. An upload claims a file row and adds chunk rows that name blob files of
 * ChunkStore; add_transfer then records the transfer and marks the file recorded.
 * take_expired_unrecorded takes out unrecorded files untouched too long and gives their blob names
 * for deletion. Each function runs its own statements and opens no transaction, so callers that
 * need several steps to hold together must wrap them. Owner charges live in the charges table and
 * follow chunk rows through schema triggers.
 */
#include "transfers/transfer_store.h"

#include "support/clock.h"
#include "transfers/upload_limits.h"

namespace tessavane::server::transfer_store {

namespace {

// The column order here is the order read_transfer reads by index, so both must change together;
// the trailing space lets a WHERE be appended.
constexpr std::string_view kTransferColumns =
    "SELECT f.file_id, t.sender_ref, t.receiver_ref, s.user_id, r.user_id, t.total_chunks, t.file_size, "
    "t.file_name, t.kem_ciphertext, t.global_signature, t.created_at "
    "FROM transfers t JOIN files f ON f.id = t.file_ref "
    "JOIN users s ON s.id = t.sender_ref JOIN users r ON r.id = t.receiver_ref ";

TransferRecord read_transfer(const Statement& statement) {
    TransferRecord record;
    record.file_id = statement.column_text(0);
    record.sender_ref = statement.column_int(1);
    record.receiver_ref = statement.column_int(2);
    record.sender_id = statement.column_text(3);
    record.receiver_id = statement.column_text(4);
    record.total_chunks = statement.column_int(5);
    record.file_size = statement.column_int(6);
    record.file_name = statement.column_text(7);
    record.kem_ciphertext = statement.column_blob(8);
    record.global_signature = statement.column_blob(9);
    record.created_at = statement.column_int(10);
    return record;
}

TransferPage list_by(Database::Connection& c, std::string_view column, std::int64_t user_ref, std::int64_t page,
                     std::int64_t size) {
    // `column` is one of two constants of this file, never client text.
    TransferPage result;
    // total counts all of the user's rows, whatever page is asked for.
    auto count = c.prepare("SELECT COUNT(*) FROM transfers WHERE " + std::string(column) + " = ?");
    count.bind(1, user_ref);
    count.step();
    result.total = count.column_int(0);

    auto rows = c.prepare(std::string(kTransferColumns) + "WHERE t." + std::string(column) +
                          " = ? ORDER BY t.created_at DESC, t.file_ref DESC LIMIT ? OFFSET ?");
    // page is 1-based, so page 2 with size 20 skips 20 rows; file_ref orders rows that share a
    // created_at, so pages do not overlap.
    rows.bind(1, user_ref).bind(2, size).bind(3, (page - 1) * size);
    while (rows.step()) result.items.push_back(read_transfer(rows));
    return result;
}

}  // namespace

std::optional<StoredFile> find_file(Database::Connection& c, std::string_view file_id) {
    auto statement = c.prepare("SELECT id, owner_ref, storage_name FROM files WHERE file_id = ?");
    statement.bind(1, file_id);
    if (!statement.step()) return std::nullopt;
    return StoredFile{statement.column_int(0), statement.column_int(1), statement.column_text(2)};
}

StoredFile claim_file(Database::Connection& c, std::string_view file_id, std::int64_t owner_ref,
                      std::string_view new_storage_name) {
    const std::int64_t now = unix_now();
    // An existing row keeps its first owner: the touch applies only when owner_ref matches, and
    // the row is returned either way, so callers can tell a foreign id by its owner_ref.
    if (auto existing = find_file(c, file_id)) {
        c.prepare("UPDATE files SET touched_at = ? WHERE id = ? AND owner_ref = ?")
            .bind_all(now, existing->ref, owner_ref)
            .run();
        return *existing;
    }
    // new_storage_name is used only when the id is new.
    c.prepare("INSERT INTO files (file_id, owner_ref, storage_name, created_at, touched_at) VALUES (?, ?, ?, ?, ?)")
        .bind_all(file_id, owner_ref, new_storage_name, now, now)
        .run();
    return StoredFile{c.last_insert_id(), owner_ref, std::string(new_storage_name)};
}

std::optional<StoredChunk> find_chunk(Database::Connection& c, std::int64_t file_ref, std::int64_t index) {
    auto statement = c.prepare("SELECT size, digest, blob_name FROM chunks WHERE file_ref = ? AND chunk_index = ?");
    statement.bind(1, file_ref).bind(2, index);
    if (!statement.step()) return std::nullopt;
    return StoredChunk{statement.column_int(0), statement.column_blob(1), statement.column_text(2)};
}

bool add_chunk(Database::Connection& c, const StoredFile& file, std::int64_t index, const StoredChunk& chunk) {
    // The row id alone is not enough: SQLite gives an expired file's id to the next new file.
    // The owner's charges follow the row (triggers of the schema); a conflict inserts nothing and
    // charges nothing.
    c.prepare("INSERT INTO chunks (file_ref, chunk_index, size, digest, blob_name, charged) "
              "SELECT ?, ?, ?, ?, ?, ? WHERE EXISTS "
              "(SELECT 1 FROM files WHERE id = ? AND storage_name = ? AND recorded = 0) "
              "ON CONFLICT (file_ref, chunk_index) DO NOTHING")
        .bind_all(file.ref, index, chunk.size, chunk.digest, chunk.blob_name, charged_size(chunk.size), file.ref,
                  file.storage_name)
        .run();
    // changes() counts the rows of this INSERT: 1 when the chunk was added, 0 on either kind of
    // refusal.
    return c.changes() == 1;
}

bool is_recorded_blob(Database::Connection& c, std::string_view blob_name) {
    auto statement = c.prepare("SELECT 1 FROM chunks WHERE blob_name = ? LIMIT 1");
    statement.bind(1, blob_name);
    return statement.step();
}

std::int64_t count_chunks_below(Database::Connection& c, std::int64_t file_ref, std::int64_t limit) {
    auto statement = c.prepare("SELECT COUNT(*) FROM chunks WHERE file_ref = ? AND chunk_index < ?");
    statement.bind(1, file_ref).bind(2, limit);
    statement.step();
    // Only indices below limit are counted, so rows at or past it do not count.
    return statement.column_int(0);
}

std::optional<std::pair<std::int64_t, std::int64_t>> first_misfit_chunk(Database::Connection& c,
                                                                         std::int64_t file_ref, std::int64_t count,
                                                                         std::int64_t full_size,
                                                                         std::int64_t last_size) {
    auto statement = c.prepare(
        "SELECT chunk_index, size FROM chunks WHERE file_ref = ? AND chunk_index < ? "
        "AND size <> CASE WHEN chunk_index = ? THEN ? ELSE ? END ORDER BY chunk_index LIMIT 1");
    // Example: count 3, full 1000 and last 400 mean indices 0 and 1 must be 1000 bytes and index 2
    // must be 400; the lowest index that differs is returned.
    statement.bind_all(file_ref, count, count - 1, last_size, full_size);
    if (!statement.step()) return std::nullopt;
    return std::make_pair(statement.column_int(0), statement.column_int(1));
}

std::vector<std::string> take_chunks_from(Database::Connection& c, std::int64_t file_ref, std::int64_t first_index) {
    std::vector<std::string> blobs;
    // Blob names are read before the rows are deleted, because the caller still has to remove the
    // files.
    auto rows = c.prepare("SELECT blob_name FROM chunks WHERE file_ref = ? AND chunk_index >= ?");
    rows.bind(1, file_ref).bind(2, first_index);
    while (rows.step()) blobs.push_back(rows.column_text(0));
    c.prepare("DELETE FROM chunks WHERE file_ref = ? AND chunk_index >= ?").bind_all(file_ref, first_index).run();
    return blobs;
}

OwnerCharge charge_of(Database::Connection& c, std::int64_t owner_ref) {
    auto statement = c.prepare("SELECT all_bytes, unrecorded_bytes FROM charges WHERE owner_ref = ?");
    statement.bind(1, owner_ref);
    // An owner without a charges row is charged zero.
    if (!statement.step()) return OwnerCharge{};
    return OwnerCharge{statement.column_int(0), statement.column_int(1)};
}

std::vector<ExpiredFile> take_expired_unrecorded(Database::Connection& c, std::int64_t untouched_since,
                                                 std::int64_t most) {
    std::vector<ExpiredFile> expired;
    auto files = c.prepare(
        "SELECT id, storage_name FROM files WHERE touched_at <= ? AND recorded = 0 LIMIT ?");
    // most bounds the work of one call; with LIMIT and no ORDER BY, SQLite picks which rows come
    // first.
    files.bind(1, untouched_since).bind(2, most);
    std::vector<std::int64_t> refs;
    while (files.step()) {
        refs.push_back(files.column_int(0));
        expired.push_back(ExpiredFile{files.column_text(1), {}});
    }
    // refs and expired were filled in the same order, so index i pairs a row id with its storage
    // name.
    for (std::size_t i = 0; i < refs.size(); ++i) {
        auto blobs = c.prepare("SELECT blob_name FROM chunks WHERE file_ref = ?");
        blobs.bind(1, refs[i]);
        while (blobs.step()) expired[i].blob_names.push_back(blobs.column_text(0));
        // Chunk rows go first and the file row last, so no chunk row is left naming a deleted
        // file.
        c.prepare("DELETE FROM chunks WHERE file_ref = ?").bind(1, refs[i]).run();
        c.prepare("DELETE FROM files WHERE id = ?").bind(1, refs[i]).run();
    }
    return expired;
}

std::optional<TransferRecord> find_transfer(Database::Connection& c, std::string_view file_id) {
    auto statement = c.prepare(std::string(kTransferColumns) + "WHERE f.file_id = ?");
    statement.bind(1, file_id);
    if (!statement.step()) return std::nullopt;
    return read_transfer(statement);
}

void add_transfer(Database::Connection& c, std::int64_t file_ref, const TransferRecord& record) {
    c.prepare("INSERT INTO transfers (file_ref, sender_ref, receiver_ref, total_chunks, file_size, file_name, "
              "kem_ciphertext, global_signature, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(file_ref, record.sender_ref, record.receiver_ref, record.total_chunks, record.file_size,
                  record.file_name, record.kem_ciphertext, record.global_signature, record.created_at)
        .run();
    // Once recorded is 1, add_chunk refuses further chunks and take_expired_unrecorded no longer
    // selects the file.
    c.prepare("UPDATE files SET recorded = 1 WHERE id = ?").bind(1, file_ref).run();
}

TransferPage list_sent(Database::Connection& c, std::int64_t sender_ref, std::int64_t page, std::int64_t size) {
    // Only constant column names reach list_by.
    return list_by(c, "sender_ref", sender_ref, page, size);
}

TransferPage list_received(Database::Connection& c, std::int64_t receiver_ref, std::int64_t page,
                           std::int64_t size) {
    return list_by(c, "receiver_ref", receiver_ref, page, size);
}

}  // namespace tessavane::server::transfer_store
