#include "transfers/unrecorded_expiry.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

#include "support/clock.h"
#include "transfers/transfer_store.h"

namespace tessavane::server {

namespace {

// File ids per transaction, so that a long backlog never holds the database for long.
constexpr std::int64_t kBatch = 100;

}  // namespace

UnrecordedExpiry::UnrecordedExpiry(Database& db, ChunkStore& chunks, std::int64_t lifetime_seconds)
    : db_(db), chunks_(chunks), lifetime_seconds_(lifetime_seconds), thread_([this] { run(); }) {}

UnrecordedExpiry::~UnrecordedExpiry() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::size_t UnrecordedExpiry::expire_now() {
    std::size_t removed = 0;
    for (;;) {
        // The rows go first: a chunk file without a row is swept at the next start, while a
        // row without its file would answer a download with an error.
        const auto expired = db_.transaction([this](Database::Connection& c) {
            return transfer_store::take_expired_unrecorded(c, unix_now() - lifetime_seconds_, kBatch);
        });
        for (const auto& file : expired) {
            for (const auto& blob : file.blob_names) chunks_.remove(blob);
            chunks_.remove_folder_if_empty(file.storage_name);
        }
        removed += expired.size();
        if (static_cast<std::int64_t>(expired.size()) < kBatch) return removed;
    }
}

void UnrecordedExpiry::run() {
    // A pass at start, then every quarter of the lifetime, but at most once a second and at
    // least every five minutes.
    const auto interval = std::chrono::seconds(std::clamp<std::int64_t>(lifetime_seconds_ / 4, 1, 300));
    std::unique_lock lock(mutex_);
    do {
        lock.unlock();
        try {
            expire_now();
        } catch (const std::exception& e) {
            std::cerr << "tessavane-server: expiring unrecorded chunks failed: " << e.what() << std::endl;
        }
        lock.lock();
    } while (!wake_.wait_for(lock, interval, [this] { return stopping_; }));
}

}  // namespace tessavane::server
