#pragma once

#include <cstdint>

namespace tessavane::server {

// Plaintext chunks are 5,242,880 bytes; each encrypted chunk adds a 12-byte IV and a 16-byte tag.
inline constexpr std::int64_t kPlainChunkSize = 5'242'880;
inline constexpr std::int64_t kChunkOverhead = 28;

// A stored chunk costs its owner's quotas its size rounded up to this unit, at least one: a chunk
// of a few bytes still takes a disk block, an inode, a folder entry and a row.
inline constexpr std::int64_t kChargeUnit = 64 * 1024;

inline constexpr std::int64_t charged_size(std::int64_t size) {
    const std::int64_t units = (size + kChargeUnit - 1) / kChargeUnit;
    return (units < 1 ? 1 : units) * kChargeUnit;
}

// What one user may leave on the server's disk, and what uploads leave free of it.
struct UploadLimits {
    std::int64_t max_file_bytes = 20LL << 30;             // plaintext size of one file
    std::int64_t unrecorded_quota_bytes = 40LL << 30;     // a user's chunks not yet recorded
    std::int64_t unrecorded_lifetime_seconds = 24 * 3600; // since the file id's last upload
    std::int64_t user_quota_bytes = 100LL << 30;          // all of a user's chunks, recorded or not
    std::int64_t disk_reserve_bytes = 1LL << 30;          // free space that uploads leave on the data volume
    std::int64_t uploads_per_user = 16;                   // chunk uploads of one user at once

    // The number of chunks of the largest file; chunk indexes run below it.
    std::int64_t max_chunk_count() const { return (max_file_bytes + kPlainChunkSize - 1) / kPlainChunkSize; }
};

}  // namespace tessavane::server
