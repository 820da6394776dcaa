#pragma once
// Opening and changing a path without following any symbolic link on the way. For paths that were
// judged by where their links lead: the path is walked from the root one folder at a time, each
// step taken from the descriptor of the step before, so a link put in place after the judgement
// cannot send the walk anywhere else. A link met anywhere fails with ELOOP.
//
// Like the system calls they stand for, these answer -1 with errno set on failure. Paths must be
// absolute and hold no "." or ".." (EINVAL otherwise).

#include <sys/types.h>

#include <filesystem>

namespace tessavane::io {

// A descriptor that is closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// open(2) of `path` with `flags` (and `mode` when creating); the file itself is no link either.
OwnedFd open_without_links(const std::filesystem::path& path, int flags, mode_t mode = 0);

// The folder that holds `path`, opened for the *at calls on its last component (an O_PATH
// descriptor). Those calls act on the entry itself and never follow it.
OwnedFd open_folder_without_links(const std::filesystem::path& path);

// mkdir -p of `path`: every missing folder is made, one inside the other, none through a link.
// An existing folder at `path` is no failure; anything else there fails with ENOTDIR.
int make_folders_without_links(const std::filesystem::path& path);

// Removes `name` in `folder`, and everything beneath it when it is a folder, never following a
// link (a link is removed, not what it points at). Answers the number of entries removed, 0 when
// `name` is not there.
long remove_tree_at(int folder, const char* name);

}  // namespace tessavane::io
