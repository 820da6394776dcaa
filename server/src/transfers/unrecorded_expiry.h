#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "db/database.h"
#include "storage/chunk_store.h"

namespace tessavane::server {

// Removes, at start and then now and then, the chunks of file ids that were never recorded as a transfer and
// had no upload for `lifetime_seconds`: a sender that gave up must not fill the disk. Runs on a
// thread of its own from construction to destruction.
class UnrecordedExpiry {
public:
    UnrecordedExpiry(Database& db, ChunkStore& chunks, std::int64_t lifetime_seconds);
    ~UnrecordedExpiry();
    UnrecordedExpiry(const UnrecordedExpiry&) = delete;
    UnrecordedExpiry& operator=(const UnrecordedExpiry&) = delete;

    // One pass; gives the number of file ids removed.
    std::size_t expire_now();

private:
    void run();

    Database& db_;
    ChunkStore& chunks_;
    std::int64_t lifetime_seconds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tessavane::server
