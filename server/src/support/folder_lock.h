#pragma once

#include <filesystem>
#include <string>

namespace tessavane::server {

// An exclusive lock on a folder, held for the life of the process (the system drops it when the
// process ends, kill -9 included). A second server on the same data folder would sweep files
// that the first one has just answered for.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock without waiting; false with the reason in `error` when another holds it.
    bool acquire(const std::filesystem::path& folder, std::string& error);

private:
    int fd_ = -1;
};

}  // namespace tessavane::server
