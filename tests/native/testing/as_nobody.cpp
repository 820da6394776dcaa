/*
 * Forks a child that drops its supplementary groups and takes the kNobody group and user, runs the
 * work, and writes the resulting text into a pipe. The parent reads to end of file and then reaps
 * the child, returning the text only for an exit status of 0.
 */
#include "testing/as_nobody.h"

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessavane::testing {

std::optional<std::string> answer_as_nobody(const std::function<std::string()>& work) {
  int answer[2];
  if (::pipe(answer) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(answer[0]);
    ::close(answer[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(answer[0]);
    // The group is changed before the user, because once the user id is no longer root the process
    // cannot change its group.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    std::string text = work();
    ::_exit(::write(answer[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(answer[1]);
  std::string text;
  char buffer[512];
  // End of file arrives only after the child exits, since the parent has already closed its own
  // write end. Reading comes before waitpid so that long text cannot fill the pipe and block the
  // child.
  for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(answer[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace tessavane::testing
