#include "config/file_access_scope.h"

#include <algorithm>
#include <system_error>

#include "io/resolved_path.h"

namespace tessavane::config {
namespace {

namespace fs = std::filesystem;

// Whether `path` lies strictly beneath `folder`, compared by whole components.
bool is_beneath(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (p == path.end() || *f != *p) return false;
  }
  return p != path.end() && !p->empty();
}

fs::path strip_trailing_separator(fs::path p) {
  auto s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

fs::path resolve_links(const fs::path& p) {
  auto resolved = io::resolved_path(p);
  return resolved ? strip_trailing_separator(*resolved) : p;
}

// The path as the page wrote it, normalised, when it may be judged at all: absolute, without ".."
// and without a NUL byte.
Result<fs::path> written_path(std::string_view text) {
  auto forbidden = [&] { return error("forbidden path: " + std::string(text)); };
  fs::path path(text);
  // The system would cut a path at a NUL byte, so what it touched would differ from what was checked.
  if (text.empty() || text.find('\0') != std::string_view::npos || !path.is_absolute()) return forbidden();
  for (const auto& part : path) {
    if (part == "..") return forbidden();
  }
  return strip_trailing_separator(path.lexically_normal());
}

// The folders where their links lead (a home reached through a link, such as /home -> /var/home),
// as judged paths have theirs followed. Taken once: nothing done while the program runs moves them.
BaseFolders resolved_folders(BaseFolders folders) {
  for (fs::path* folder : {&folders.home, &folders.desktop, &folders.document, &folders.download}) {
    *folder = resolve_links(*folder);
  }
  return folders;
}

std::vector<std::string> scope_paths(const std::vector<nlohmann::json>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.at("path").get<std::string>());
  return out;
}

}  // namespace

FileAccessScope::FileAccessScope(std::vector<std::string> allow, std::vector<std::string> deny, BaseFolders folders)
    : allow_(std::move(allow)), deny_(std::move(deny)), folders_(resolved_folders(std::move(folders))) {}

FileAccessScope FileAccessScope::from_grants(const CapabilityGrants& grants, BaseFolders folders) {
  auto it = grants.global_scopes.find("fs");
  if (it == grants.global_scopes.end()) return FileAccessScope({}, {}, std::move(folders));
  return FileAccessScope(scope_paths(it->second.allow), scope_paths(it->second.deny), std::move(folders));
}

bool FileAccessScope::matches(const std::string& pattern, const fs::path& path) const {
  auto slash = pattern.find('/');
  auto variable = pattern.substr(0, slash);
  auto rest = slash == std::string::npos ? std::string() : pattern.substr(slash);
  auto base = folders_.folder_for(variable);
  if (!base) return false;
  const fs::path& folder = *base;
  if (rest.empty()) return path == folder;
  if (rest == "/*") return is_beneath(folder, path) && path.parent_path() == folder;
  if (rest == "/**") return is_beneath(folder, path);
  return false;  // no other pattern forms are in use
}

bool FileAccessScope::allowed(const fs::path& path) const {
  auto hit = [&](const std::string& p) { return matches(p, path); };
  return std::none_of(deny_.begin(), deny_.end(), hit) && std::any_of(allow_.begin(), allow_.end(), hit);
}

Status FileAccessScope::check(std::string_view text) const {
  if (auto path = reached(text); !path) return std::move(path).take_error();
  return {};
}

Result<fs::path> FileAccessScope::reached(std::string_view text) const {
  auto path = written_path(text);
  if (!path) return path;
  // What a link reaches decides what is touched, also when it reaches nothing yet (a file created
  // through it would appear there); the name it was reached by adds nothing.
  auto resolved = io::resolved_path(*path);
  if (!resolved) return error("failed to resolve the links of " + std::string(text) + ": " + resolved.error().text);
  fs::path target = strip_trailing_separator(*resolved);
  if (!allowed(target)) return error("forbidden path: " + std::string(text));
  return target;
}

Result<fs::path> FileAccessScope::entry(std::string_view text) const {
  auto path = written_path(text);
  if (!path) return path;
  // The entry itself is what is acted on, so where a link there points is not judged: a link to
  // another disk may be tested, removed and renamed, though not read or written through.
  auto folder = io::resolved_path(path->parent_path());
  if (!folder) return error("failed to resolve the links of " + std::string(text) + ": " + folder.error().text);
  fs::path entry = strip_trailing_separator(*folder) / path->filename();
  if (!allowed(entry)) return error("forbidden path: " + std::string(text));
  return entry;
}

Result<fs::path> FileAccessScope::moved(std::string_view from, std::string_view to) const {
  auto entry_from = entry(from);
  if (!entry_from) return entry_from;
  auto entry_to = entry(to);
  if (!entry_to) return entry_to;
  std::error_code not_a_link;  // nor anything else that can be read as one: the entry alone moves
  const fs::path link = fs::read_symlink(*entry_from, not_a_link);
  if (not_a_link) return entry_from;
  for (const fs::path& folder : {entry_from->parent_path(), entry_to->parent_path()}) {
    auto target = io::resolved_path(folder / link);
    if (!target) return error("failed to resolve the links of " + std::string(from) + ": " + target.error().text);
    if (!allowed(strip_trailing_separator(*target))) return error("forbidden path: " + std::string(from));
  }
  return entry_from;
}

}  // namespace tessavane::config
