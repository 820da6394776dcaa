/*
 * Holds an exclusive, non-blocking flock on a folder's descriptor for as long as the object lives;
 * the destructor's close releases it.
 */
#include "support/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessavane::server {

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::acquire(const std::filesystem::path& folder, std::string& error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may overwrite it.
        const int reason = errno;
        ::close(fd);
        error = reason == EWOULDBLOCK ? "the data folder " + folder.string() +
                                            " is in use by another tessavane-server; stop that one first"
                                      : folder.string() + ": " + std::strerror(reason);
        return false;
    }
    // The descriptor stays open, since closing it would drop the lock.
    fd_ = fd;
    return true;
}

}  // namespace tessavane::server
