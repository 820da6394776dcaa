/*
 * Streams an arriving chunk into a new 0600 temporary file while feeding every byte to a SHA-256
 * context, buffering up to 32 KiB between writes. The calls go create, then any number of appends,
 * then finish for the digest; after that ChunkStore::commit calls sync and release. failed_ blocks
 * further appends after an error or after finish. Unless release was called, the destructor
 * unlinks the temporary file, so every early exit discards it.
 */
#include "storage/staged_chunk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/secure_random.h"

namespace tessavane::server {

namespace {

// Enough to gather the small pieces that a form hands over into fewer writes; kept small since
// every upload in progress holds one.
constexpr std::size_t kBufferSize = 32 * 1024;

}  // namespace

std::unique_ptr<StagedChunk> StagedChunk::create(const std::filesystem::path& folder) {
    // O_EXCL makes open fail instead of reusing an existing file with the same random name.
    const std::filesystem::path path = folder / (random_hex(16) + ".partial");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::unique_ptr<StagedChunk> staged(new StagedChunk(path, fd));
    // Returning here destroys the object, whose destructor closes fd and unlinks the file just
    // created.
    if (!staged->hash_ || EVP_DigestInit_ex(staged->hash_, EVP_sha256(), nullptr) != 1) return nullptr;
    return staged;
}

StagedChunk::StagedChunk(std::filesystem::path path, int fd)
    : path_(std::move(path)), fd_(fd), hash_(EVP_MD_CTX_new()) {
    buffer_.reserve(kBufferSize);
}

StagedChunk::~StagedChunk() {
    if (fd_ >= 0) ::close(fd_);
    if (!released_) ::unlink(path_.c_str());
    EVP_MD_CTX_free(hash_);
}

bool StagedChunk::append(const char* data, std::size_t length) {
    if (failed_) return false;
    // Bytes are hashed before they are buffered, so the digest covers exactly what append
    // accepted, including bytes not yet written.
    if (EVP_DigestUpdate(hash_, data, length) != 1) {
        failed_ = true;
        return false;
    }
    size_ += length;
    while (length > 0) {
        const std::size_t room = kBufferSize - buffer_.size();
        // Example: 40 KiB arriving into an empty buffer fills 32 KiB, flushes, then leaves 8 KiB
        // buffered.
        const std::size_t take = length < room ? length : room;
        buffer_.insert(buffer_.end(), data, data + take);
        data += take;
        length -= take;
        if (buffer_.size() == kBufferSize && !flush_buffer()) return false;
    }
    return true;
}

bool StagedChunk::flush_buffer() {
    std::size_t written = 0;
    while (written < buffer_.size()) {
        // write may take fewer bytes than asked, so the loop resumes at the offset until the whole
        // buffer is out.
        const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
        if (n < 0) {
            // A write cut short by a signal is simply retried.
            if (errno == EINTR) continue;
            failed_ = true;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool StagedChunk::finish(std::vector<std::uint8_t>& digest) {
    if (failed_ || !flush_buffer()) return false;
    // This is set only after the final flush succeeded, so append refuses every later call.
    failed_ = true;  // the hash is final: no further bytes
    // The digest is sized for any hash, then trimmed to the length written: 32 bytes for SHA-256.
    digest.assign(EVP_MAX_MD_SIZE, 0);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hash_, digest.data(), &length) != 1) return false;
    digest.resize(length);
    return true;
}

bool StagedChunk::sync() {
    // A second call finds the descriptor already closed and fails.
    if (fd_ < 0) return false;
    const bool synced = ::fsync(fd_) == 0;
    ::close(fd_);
    fd_ = -1;
    return synced;
}

}  // namespace tessavane::server
