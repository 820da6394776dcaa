#include "download/replaced_file_rights.h"

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>

#include "io/io_error_text.h"

namespace tessavane::download {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// A user may hand a file only to a group of their own; when the target's group is not one, the
// new file stays in the user's group.
bool took_group(int fd, gid_t group) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_gid == group) return true;
  return ::fchown(fd, static_cast<uid_t>(-1), group) == 0;
}

// Sets the ACL, or takes away one the new file got from its folder's default ACL.
bool took_acl(int fd, const std::string& acl) {
  if (!acl.empty()) return ::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0;
  return ::fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
}

}  // namespace

ReplacedFileRights ReplacedFileRights::of(const std::filesystem::path& file, const struct stat& info) {
  ReplacedFileRights rights;
  rights.mode_ = static_cast<mode_t>(info.st_mode & 0777);
  rights.group_ = info.st_gid;
  // The size is asked first; an ACL that grows in between is asked for again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = ::getxattr(file.c_str(), kAccessAcl, nullptr, 0);
    if (size < 0) {
      rights.acl_known_ = errno == ENODATA || errno == EOPNOTSUPP;
      return rights;
    }
    rights.access_acl_.assign(static_cast<std::size_t>(size), '\0');
    size = ::getxattr(file.c_str(), kAccessAcl, rights.access_acl_.data(), rights.access_acl_.size());
    if (size >= 0) {
      rights.access_acl_.resize(static_cast<std::size_t>(size));
      rights.acl_known_ = true;
      return rights;
    }
    if (errno != ERANGE) break;
  }
  rights.access_acl_.clear();
  return rights;
}

Status ReplacedFileRights::give_to(int fd) const {
  // The mode goes first: setting it afterwards would rewrite the ACL's mask.
  if (acl_known_ && took_group(fd, group_)) {
    if (::fchmod(fd, mode_) != 0) return error(io::io_error_text(errno));
    if (took_acl(fd, access_acl_)) return {};
  }
  if (::fchmod(fd, mode_ & 0700) != 0) return error(io::io_error_text(errno));
  return {};
}

}  // namespace tessavane::download
