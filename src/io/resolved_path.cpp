/*
 * Resolves a path by hand. The components of the absolute path queue up in remaining, and each is
 * appended to done unless it is a link. A link's target components are pushed to the front of the
 * queue, so they resolve before the rest. An absolute target restarts done at the root, and a
 * relative one continues from the link's folder.
 */
#include "io/resolved_path.h"

#include <cerrno>
#include <deque>
#include <system_error>

#include "io/io_error_text.h"

namespace tessavane::io {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows for one path.
constexpr int kMaxLinks = 40;

void push_components(std::deque<fs::path>& queue, const fs::path& path, bool at_front) {
  std::deque<fs::path> parts;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part);
  }
  if (at_front) {
    queue.insert(queue.begin(), parts.begin(), parts.end());
  } else {
    queue.insert(queue.end(), parts.begin(), parts.end());
  }
}

}  // namespace

Result<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return error(io_error_text(ec.value()));

  std::deque<fs::path> remaining;
  push_components(remaining, absolute, false);
  fs::path done = absolute.root_path();
  int links = 0;
  while (!remaining.empty()) {
    fs::path part = std::move(remaining.front());
    remaining.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // At the root, parent_path leaves "/" as it is. For example, /a/l pointing at "../b" gives
      // done "/a", then "/", then "/b".
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    auto status = fs::symlink_status(next, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      return error(io_error_text(ec.value()));
    }
    // An entry that is missing, or that lies under a non-folder, is taken as it stands, so the
    // rest of the path is joined by name alone.
    if (ec || !fs::is_symlink(status)) {
      done = std::move(next);
      continue;
    }
    // This counts every link followed along the whole path, not only those in one chain.
    if (++links > kMaxLinks) return error(io_error_text(ELOOP));
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return error(io_error_text(ec.value()));
    if (target.is_absolute()) done = target.root_path();
    push_components(remaining, target, true);
  }
  return done;
}

}  // namespace tessavane::io
