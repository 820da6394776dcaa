/*
 * Opens paths without following links. split() cuts an absolute path into components, and walk()
 * goes down from "/" through step_into(). step_into() opens each component with O_PATH and
 * O_NOFOLLOW from the previous descriptor and refuses links and non-folders. The public functions
 * differ only in what they do with the last component. remove_tree_at() works instead from a
 * descriptor the caller already holds.
 */
#include "io/link_free_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace tessavane::io {
namespace {

namespace fs = std::filesystem;

// The components below the root; empty for the root itself.
bool split(const fs::path& path, std::vector<std::string>& parts) {
  if (!path.is_absolute()) return false;
  for (const auto& part : path.relative_path()) {
    // For example, "/a/b/" splits into {"a", "b"}.
    if (part.empty()) continue;  // a trailing separator
    if (part == "." || part == "..") return false;
    parts.push_back(part.string());
  }
  return true;
}

// One step down: the folder `name` in `folder`, refused when it is a link or no folder.
OwnedFd step_into(int folder, const std::string& name) {
  // With O_PATH and O_NOFOLLOW a link opens as the link itself, so fstat reports the link rather
  // than its target.
  OwnedFd next(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!next) return next;
  struct stat info {};
  if (::fstat(next.get(), &info) != 0) return OwnedFd();
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
    errno = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
    return OwnedFd();
  }
  return next;
}

// The folder that the first `depth` components of `parts` name, walked from the root.
OwnedFd walk(const std::vector<std::string>& parts, std::size_t depth) {
  OwnedFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // The loop stops at the first refused step and keeps that step's empty descriptor and its errno.
  for (std::size_t i = 0; folder && i < depth; ++i) folder = step_into(folder.get(), parts[i]);
  return folder;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other's is taken over. Self-assignment is
    // skipped so a descriptor is not closed under itself.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::release() { return std::exchange(fd_, -1); }

OwnedFd open_without_links(const fs::path& path, int flags, mode_t mode) {
  std::vector<std::string> parts;
  if (!split(path, parts)) {
    errno = EINVAL;
    return OwnedFd();
  }
  // The root has no parent to walk to, so it is opened directly with the caller's flags.
  if (parts.empty()) return OwnedFd(::open("/", flags | O_CLOEXEC, mode));
  OwnedFd folder = walk(parts, parts.size() - 1);
  if (!folder) return folder;
  const char* name = parts.back().c_str();
  OwnedFd file(::openat(folder.get(), name, flags | O_NOFOLLOW | O_CLOEXEC, mode));
  // A folder asked for finds a link "no folder" rather than a link: told as the link it is.
  if (!file && errno == ENOTDIR) {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes fstatat look at the entry itself. If the entry cannot be read,
    // ENOTDIR stands.
    bool link = ::fstatat(folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    errno = link ? ELOOP : ENOTDIR;
  }
  return file;
}

OwnedFd open_folder_without_links(const fs::path& path) {
  std::vector<std::string> parts;
  // The root has no folder that holds it, so it is refused like a malformed path.
  if (!split(path, parts) || parts.empty()) {
    errno = EINVAL;
    return OwnedFd();
  }
  return walk(parts, parts.size() - 1);
}

int make_folders_without_links(const fs::path& path) {
  std::vector<std::string> parts;
  if (!split(path, parts)) {
    errno = EINVAL;
    return -1;
  }
  OwnedFd folder = walk(parts, 0);
  for (std::size_t i = 0; folder && i < parts.size(); ++i) {
    // EEXIST is tolerated so that existing folders are reused. step_into() then refuses an
    // existing entry that is a link (ELOOP) or no folder (ENOTDIR). The 0777 mode is narrowed by
    // the umask.
    if (::mkdirat(folder.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) return -1;
    folder = step_into(folder.get(), parts[i]);
  }
  return folder ? 0 : -1;
}

long remove_tree_at(int folder, const char* name) {
  // On Linux this first unlinkat removes any non-folder, a link included. A folder makes it fail
  // with EISDIR, which leads to emptying the folder first.
  if (::unlinkat(folder, name, 0) == 0) return 1;
  if (errno == ENOENT) return 0;
  if (errno != EISDIR) return -1;
  OwnedFd inside(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!inside) return -1;
  // closedir closes the descriptor it was given. The listing therefore reads from a duplicate, and
  // inside stays open for the removals below.
  int listing_fd = ::dup(inside.get());
  DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
  if (!listing) {
    if (listing_fd >= 0) ::close(listing_fd);
    return -1;
  }
  long removed = 0;
  std::vector<std::string> names;
  // Every name is read before any is removed, so the listing is never read while it changes.
  while (dirent* entry = ::readdir(listing)) {
    std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.push_back(std::move(entry_name));
  }
  ::closedir(listing);
  for (const auto& entry_name : names) {
    long below = remove_tree_at(inside.get(), entry_name.c_str());
    if (below < 0) return -1;
    removed += below;
  }
  if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) return -1;
  // The folder counts itself, so a folder holding two files gives 3.
  return removed + 1;
}

}  // namespace tessavane::io
