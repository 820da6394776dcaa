#include "download/replaced_file_rights.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/xattr.h>
#include <unistd.h>

#include "io/io_error_text.h"

namespace tessavane::download {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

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

// An ACL attribute of `file`: empty where the file has none, nothing where it cannot be read. The
// size is asked first; an ACL that grows in between is asked for again.
std::optional<std::string> acl_of(const std::filesystem::path& file, const char* name) {
  std::string acl;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = ::getxattr(file.c_str(), name, nullptr, 0);
    if (size < 0) {
      if (errno == ENODATA || errno == EOPNOTSUPP) return std::string();
      return std::nullopt;
    }
    acl.assign(static_cast<std::size_t>(size), '\0');
    size = ::getxattr(file.c_str(), name, acl.data(), acl.size());
    if (size >= 0) {
      acl.resize(static_cast<std::size_t>(size));
      return acl;
    }
    if (errno != ERANGE) break;
  }
  return std::nullopt;
}

// The umask, read without setting it: setting it, even for a moment, would set it for the files
// every other thread makes meanwhile.
std::optional<mode_t> process_umask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return std::nullopt;
  std::optional<mode_t> mask;
  char line[256];
  while (!mask && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Umask:", 6) == 0) mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
  }
  std::fclose(status);
  return mask;
}

// The bits a file made with 0666 under the default ACL `acl` gets: those of the ACL's owner, mask
// (or group, where it has no mask) and other entries, less what 0666 leaves out.
std::optional<mode_t> mode_of_default_acl(const std::string& acl) {
  constexpr unsigned kUserObj = 0x01, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
  auto at = [&](std::size_t offset) {
    return static_cast<unsigned>(static_cast<unsigned char>(acl[offset])) |
           static_cast<unsigned>(static_cast<unsigned char>(acl[offset + 1])) << 8;
  };
  // A version word (2), then entries of tag, permission bits and id, all little-endian.
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || at(0) != 2 || at(2) != 0) return std::nullopt;
  std::optional<mode_t> owner, group, mask, other;
  for (std::size_t entry = 4; entry < acl.size(); entry += 8) {
    mode_t perm = at(entry + 2) & 07;
    switch (at(entry)) {
      case kUserObj: owner = perm; break;
      case kGroupObj: group = perm; break;
      case kMask: mask = perm; break;
      case kOther: other = perm; break;
      default: break;
    }
  }
  if (!owner || !group || !other) return std::nullopt;
  return ((*owner << 6) | (mask.value_or(*group) << 3) | *other) & 0666;
}

}  // namespace

ReplacedFileRights ReplacedFileRights::of(const std::filesystem::path& file, const struct stat& info) {
  ReplacedFileRights rights;
  rights.mode_ = static_cast<mode_t>(info.st_mode & 0777);
  rights.group_ = info.st_gid;
  std::optional<std::string> acl = acl_of(file, kAccessAcl);
  rights.acl_known_ = acl.has_value();
  if (acl) rights.access_acl_ = std::move(*acl);
  return rights;
}

Status ReplacedFileRights::give_to(int fd) const {
  // The ACL goes first: a mode set first would open the file to its group (the mask) before the
  // ACL shuts the group out again, and a folder's default ACL would let in the users it names
  // until it is taken away. The mode then sets the mask to the one the ACL has.
  if (acl_known_ && took_group(fd, group_) && took_acl(fd, access_acl_)) {
    if (::fchmod(fd, mode_) != 0) return error(io::io_error_text(errno));
    return {};
  }
  if (::fchmod(fd, mode_ & 0700) != 0) return error(io::io_error_text(errno));
  return {};
}

std::optional<mode_t> new_file_mode(const std::filesystem::path& folder) {
  std::optional<std::string> acl = acl_of(folder, kDefaultAcl);
  if (!acl) return std::nullopt;
  if (acl->empty()) {
    std::optional<mode_t> mask = process_umask();
    if (!mask) return std::nullopt;
    return 0666 & ~*mask;
  }
  return mode_of_default_acl(*acl);
}

}  // namespace tessavane::download
