#pragma once
// The access rights of a file being replaced, which the file that replaces it takes over: its
// permission bits, its group and its access ACL. With an ACL the mode's group bits are the ACL's
// mask, so the bits without the ACL would open the file to its group and shut out the users and
// groups the ACL names.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "support/result.h"

namespace tessavane::download {

class ReplacedFileRights {
 public:
  // The rights of `file`, whose status is `info`.
  static ReplacedFileRights of(const std::filesystem::path& file, const struct stat& info);

  // Gives them to the open file `fd`, owned by this user. Where the group or the ACL cannot be
  // given, the file keeps its owner's bits alone, since any other would reach people the target
  // never let in.
  Status give_to(int fd) const;

 private:
  mode_t mode_ = 0;  // the permission bits; never set-id bits on fetched bytes
  gid_t group_ = 0;
  bool acl_known_ = false;
  std::string access_acl_;  // empty for a file whose mode says it all
};

// The permission bits a file made in `folder` with the usual 0666 gets: those the folder's default
// ACL gives, or 0666 less the umask where it has none. Nothing where they cannot be told.
std::optional<mode_t> new_file_mode(const std::filesystem::path& folder);

}  // namespace tessavane::download
