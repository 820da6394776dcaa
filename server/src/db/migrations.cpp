#include "db/migrations.h"

#include <algorithm>
#include <array>
#include <string>

namespace tessavane::server {

namespace {

constexpr std::array kSteps = {
    // 1: accounts, tokens, e-mail codes, files, chunks and transfer records.
    R"sql(
CREATE TABLE users (
    id                       INTEGER PRIMARY KEY,
    user_id                  TEXT NOT NULL UNIQUE,
    password_hash            TEXT NOT NULL,
    email                    TEXT,
    kem_public_key           BLOB NOT NULL,
    dsa_public_key           BLOB NOT NULL,
    asym_priv_encrypted      BLOB NOT NULL,
    password_box_salt        BLOB NOT NULL,
    mk_encrypted_by_password BLOB NOT NULL,
    created_at               INTEGER NOT NULL,
    updated_at               INTEGER NOT NULL
);
-- Ids that differ only in letter case would let one user pass for another.
CREATE UNIQUE INDEX users_user_id_nocase ON users (user_id COLLATE NOCASE);

CREATE TABLE tokens (
    token_hash     BLOB PRIMARY KEY,
    user_ref       INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    kind           TEXT NOT NULL,
    email_verified INTEGER NOT NULL,
    expires_at     INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX tokens_by_user ON tokens (user_ref);

CREATE TABLE codes (
    purpose     TEXT NOT NULL,
    subject     TEXT NOT NULL,
    code_hash   BLOB NOT NULL,
    expires_at  INTEGER NOT NULL,
    wrong_tries INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (purpose, subject)
) WITHOUT ROWID;

CREATE TABLE mail_sends (
    address      TEXT PRIMARY KEY,
    last_sent_at INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TABLE files (
    id           INTEGER PRIMARY KEY,
    file_id      TEXT NOT NULL UNIQUE,
    owner_ref    INTEGER NOT NULL REFERENCES users (id),
    storage_name TEXT NOT NULL UNIQUE,
    created_at   INTEGER NOT NULL
);

CREATE TABLE chunks (
    file_ref    INTEGER NOT NULL REFERENCES files (id),
    chunk_index INTEGER NOT NULL,
    size        INTEGER NOT NULL,
    digest      BLOB NOT NULL,
    blob_name   TEXT NOT NULL,
    PRIMARY KEY (file_ref, chunk_index)
) WITHOUT ROWID;

CREATE TABLE transfers (
    file_ref         INTEGER PRIMARY KEY REFERENCES files (id),
    sender_ref       INTEGER NOT NULL REFERENCES users (id),
    receiver_ref     INTEGER NOT NULL REFERENCES users (id),
    total_chunks     INTEGER NOT NULL,
    file_size        INTEGER NOT NULL,
    file_name        TEXT NOT NULL,
    kem_ciphertext   BLOB NOT NULL,
    global_signature BLOB NOT NULL,
    created_at       INTEGER NOT NULL
);
CREATE INDEX transfers_by_sender ON transfers (sender_ref, created_at DESC, file_ref DESC);
CREATE INDEX transfers_by_receiver ON transfers (receiver_ref, created_at DESC, file_ref DESC);
)sql",
    // 2: finding a chunk by its file name, for the start-up sweep of unrecorded files.
    "CREATE INDEX chunks_by_blob ON chunks (blob_name)",
    // 3: failed password and e-mail code tries, per account and per client address.
    R"sql(
CREATE TABLE failures (
    key             TEXT PRIMARY KEY,
    failures        INTEGER NOT NULL,
    last_failure_at INTEGER NOT NULL,
    blocked_until   INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX failures_by_age ON failures (last_failure_at);
)sql",
    // 4: whether a file id is recorded as a transfer, and when it last had an upload, so that
    // the unrecorded ones can be summed for their owner's quota and expire, without a look at
    // every recorded file.
    R"sql(
ALTER TABLE files ADD COLUMN touched_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE files ADD COLUMN recorded INTEGER NOT NULL DEFAULT 0;
UPDATE files SET touched_at = created_at, recorded = EXISTS (SELECT 1 FROM transfers t WHERE t.file_ref = files.id);
CREATE INDEX files_unrecorded_by_owner ON files (owner_ref) WHERE recorded = 0;
CREATE INDEX files_unrecorded_by_touch ON files (touched_at) WHERE recorded = 0;
)sql",
    // 5: every file of an owner, recorded or not, for the owner's quota.
    "CREATE INDEX files_by_owner ON files (owner_ref)",
    // 6: when a session's password was typed (binding an address needs a recent one), and
    // wrong codes per client address, so that a stranger's guesses cannot void the owner's code.
    R"sql(
ALTER TABLE tokens ADD COLUMN signed_in_at INTEGER NOT NULL DEFAULT 0;
CREATE TABLE code_misses (
    purpose TEXT NOT NULL,
    subject TEXT NOT NULL,
    client  TEXT NOT NULL,
    misses  INTEGER NOT NULL,
    PRIMARY KEY (purpose, subject, client)
) WITHOUT ROWID;
)sql",
    // 7: what each owner's chunks are charged against the quotas, kept as chunks come and go,
    // so that an upload reads one row instead of summing every chunk of its owner. A chunk is
    // charged when stored (its size rounded up to the allocation unit: a few bytes still take
    // a block, an inode and a row), and gives the same back when it goes. Chunks are never
    // updated in place, and a file's chunks go before its row does.
    R"sql(
ALTER TABLE chunks ADD COLUMN charged INTEGER NOT NULL DEFAULT 0;
UPDATE chunks SET charged = MAX(1, (size + 65535) / 65536) * 65536;
CREATE TABLE charges (
    owner_ref        INTEGER PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
    all_bytes        INTEGER NOT NULL,
    unrecorded_bytes INTEGER NOT NULL
);
INSERT INTO charges (owner_ref, all_bytes, unrecorded_bytes)
    SELECT f.owner_ref, SUM(ch.charged), SUM(CASE WHEN f.recorded = 0 THEN ch.charged ELSE 0 END)
    FROM files f JOIN chunks ch ON ch.file_ref = f.id GROUP BY f.owner_ref;
CREATE TRIGGER chunks_charge_added AFTER INSERT ON chunks BEGIN
    INSERT INTO charges (owner_ref, all_bytes, unrecorded_bytes)
        SELECT f.owner_ref, 0, 0 FROM files f
        WHERE f.id = NEW.file_ref AND NOT EXISTS (SELECT 1 FROM charges WHERE owner_ref = f.owner_ref);
    UPDATE charges SET all_bytes = all_bytes + NEW.charged,
        unrecorded_bytes = unrecorded_bytes +
            (SELECT CASE WHEN f.recorded = 0 THEN NEW.charged ELSE 0 END FROM files f WHERE f.id = NEW.file_ref)
        WHERE owner_ref = (SELECT owner_ref FROM files WHERE id = NEW.file_ref);
END;
CREATE TRIGGER chunks_charge_removed AFTER DELETE ON chunks BEGIN
    UPDATE charges SET all_bytes = all_bytes - OLD.charged,
        unrecorded_bytes = unrecorded_bytes -
            (SELECT CASE WHEN f.recorded = 0 THEN OLD.charged ELSE 0 END FROM files f WHERE f.id = OLD.file_ref)
        WHERE owner_ref = (SELECT owner_ref FROM files WHERE id = OLD.file_ref);
END;
CREATE TRIGGER files_charge_recorded AFTER UPDATE OF recorded ON files
WHEN OLD.recorded = 0 AND NEW.recorded <> 0 BEGIN
    UPDATE charges SET unrecorded_bytes = unrecorded_bytes -
            (SELECT COALESCE(SUM(charged), 0) FROM chunks WHERE file_ref = NEW.id)
        WHERE owner_ref = NEW.owner_ref;
END;
)sql",
    // 8: the key under which two user ids are the same account (the id under NFKC case
    // folding). The server fills it at start, since the folding needs Unicode's tables; two
    // accounts made before whose ids fold alike both keep working, and only one holds the key.
    R"sql(
ALTER TABLE users ADD COLUMN user_key TEXT;
CREATE UNIQUE INDEX users_by_key ON users (user_key);
)sql",
    // 9: expired tokens, codes and resend slots are found by index and removed a batch at a time,
    // and the wrong tries of codes that expired before that are dropped once.
    R"sql(
CREATE INDEX tokens_by_expiry ON tokens (expires_at);
CREATE INDEX codes_by_expiry ON codes (expires_at);
CREATE INDEX mail_sends_by_time ON mail_sends (last_sent_at);
DELETE FROM code_misses WHERE NOT EXISTS
    (SELECT 1 FROM codes k WHERE k.purpose = code_misses.purpose AND k.subject = code_misses.subject);
)sql",
};

int schema_version(Database& database) {
    return static_cast<int>(database.read([](Database::Connection& c) {
        auto statement = c.prepare("PRAGMA user_version");
        statement.step();
        return statement.column_int(0);
    }));
}

}  // namespace

void migrate(Database& database) { migrate(database, static_cast<int>(kSteps.size())); }

void migrate(Database& database, int last_version) {
    const int newest = std::min(last_version, static_cast<int>(kSteps.size()));
    for (int version = schema_version(database); version < newest; ++version) {
        database.transaction([&](Database::Connection& c) {
            c.execute(kSteps[static_cast<std::size_t>(version)]);
            // PRAGMA takes no bound parameters; the number is our own constant.
            c.execute("PRAGMA user_version = " + std::to_string(version + 1));
            return 0;
        });
    }
}

}  // namespace tessavane::server
