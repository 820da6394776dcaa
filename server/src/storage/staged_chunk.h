#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace tessavane::server {

// An uploaded chunk on its way to disk: its bytes go to a temporary file as they arrive, with
// a running SHA-256, so an upload holds a small buffer instead of the whole chunk. The file is
// removed unless ChunkStore::commit moves it into place.
class StagedChunk {
public:
    static std::unique_ptr<StagedChunk> create(const std::filesystem::path& folder);
    ~StagedChunk();
    StagedChunk(const StagedChunk&) = delete;
    StagedChunk& operator=(const StagedChunk&) = delete;

    bool append(const char* data, std::size_t length);
    std::size_t size() const { return size_; }
    // Writes out the buffer and gives the SHA-256 of all bytes; nothing more may be appended.
    bool finish(std::vector<std::uint8_t>& digest);
    // Flushes the file to disk and closes it, before it is renamed into place.
    bool sync();

    const std::filesystem::path& path() const { return path_; }
    // Called once the file has been renamed away; the destructor then leaves it alone.
    void release() { released_ = true; }

private:
    StagedChunk(std::filesystem::path path, int fd);
    bool flush_buffer();

    std::filesystem::path path_;
    int fd_;
    EVP_MD_CTX* hash_;
    std::vector<char> buffer_;
    std::size_t size_ = 0;
    bool failed_ = false;
    bool released_ = false;
};

}  // namespace tessavane::server
