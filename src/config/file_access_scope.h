#pragma once
// The file-system plugin's scope: which paths the page may have it touch.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/base_folders.h"
#include "config/capability_grants.h"
#include "support/result.h"

namespace tessavane::config {

class FileAccessScope {
 public:
  // Patterns such as "$HOME/**": a variable alone names the folder itself, "/*" the entries
  // directly inside it, "/**" every entry beneath it at any depth. The folders are taken where
  // their links lead now, once, so nothing done while the program runs moves them.
  FileAccessScope(std::vector<std::string> allow, std::vector<std::string> deny, BaseFolders folders);

  // The "fs" scope of the grants, resolved against the given folders.
  static FileAccessScope from_grants(const CapabilityGrants& grants, BaseFolders folders);

  // Passes an absolute path without ".." whose links, followed, reach a place that an allow pattern
  // matches and no deny pattern does (a dangling link by where it points); the patterns' folders
  // are taken where their own links led when the scope was built. Otherwise fails with
  // "forbidden path: {path}"; a path whose links cannot be followed (a loop) fails with "failed to
  // resolve the links of {path}: {I/O text}".
  Status check(std::string_view path) const;

  // As check(), and answers what was judged: the path with every link followed, the last
  // component's too. The file to open, with no link followed any more (io/link_free_paths.h).
  Result<std::filesystem::path> reached(std::string_view path) const;

  // The entry that the path names itself, for testing, removing and renaming it: its folder with
  // every link followed, the last component as written, so a link there is the entry and not where
  // it points. The entry is judged as check() judges a path; where a link there points is not.
  Result<std::filesystem::path> entry(std::string_view path) const;

  // As entry(), for the entry that renaming `from` to `to` moves. A link keeps what it says when
  // moved, so it must lead into the scope from where it lies and from where it lands (a dangling
  // one by where it points): a link to another disk put in place of a scope's folder would carry
  // the scope there at the next start. Fails as entry() does; a link that leads elsewhere, or whose
  // links cannot be followed, fails as check() does, naming `from`.
  Result<std::filesystem::path> moved(std::string_view from, std::string_view to) const;

 private:
  bool allowed(const std::filesystem::path& path) const;
  bool matches(const std::string& pattern, const std::filesystem::path& path) const;

  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
  BaseFolders folders_;  // where their links led when the scope was built
};

}  // namespace tessavane::config
