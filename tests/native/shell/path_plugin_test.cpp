/*
 * Drives the path plugin through recorded calls: each command name and its JSON arguments go to
 * handle_path_plugin, and the recorded answer holds whether the plugin took the command, whether
 * it succeeded, and the value. One test walks a table of commands that work only on the text of
 * paths; the other checks that wrong argument types are refused and that a command outside the
 * plugin is left unhandled.
 */
#include "shell/plugins/path_plugin.h"

#include <gtest/gtest.h>

#include "testing/recording_responder.h"

namespace tessavane::shell {
namespace {

using Answer = tessavane::testing::RecordedAnswer;

// handled is the plugin's own return value, kept apart from ok so a test can tell a refused
// command from one the plugin does not take.
Answer call(const std::string& command, Json args) {
  Answer answer;
  CommandCall c = tessavane::testing::recorded_call(command, std::move(args), nullptr, answer);
  answer.handled = handle_path_plugin(c);
  return answer;
}

TEST(PathPlugin, WorksOnTheTextOfPaths) {
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  for (const Case& c : {
           // Rows cover edge cases: a trailing slash still gives "dir", ext strips only the
           // matching suffix, a bare name has dirname ".", join restarts at an absolute part, and
           // ".." drops the previous part.
           Case{"basename", {{"path", "/home/u/file.tar.gz"}}, "file.tar.gz"},
           Case{"basename", {{"path", "/home/u/file.tar.gz"}, {"ext", ".gz"}}, "file.tar"},
           Case{"basename", {{"path", "/home/u/dir/"}}, "dir"},
           Case{"dirname", {{"path", "/home/u/file.txt"}}, "/home/u"},
           Case{"dirname", {{"path", "file.txt"}}, "."},
           Case{"extname", {{"path", "/a/b.bin"}}, "bin"},
           Case{"is_absolute", {{"path", "/a"}}, true},
           Case{"is_absolute", {{"path", "a/b"}}, false},
           Case{"join", {{"paths", {"/home", "u", "../v", "f.txt"}}}, "/home/v/f.txt"},
           Case{"join", {{"paths", {"a", "/abs"}}}, "/abs"},
           Case{"normalize", {{"path", "/a/./b/../c/"}}, "/a/c"},
           Case{"normalize", {{"path", ""}}, "."},
           Case{"resolve", {{"paths", {"/x", "y", ".."}}}, "/x"},
       }) {
    Answer a = call(c.command, c.args);
    // The command and arguments are printed so a failing row can be found in the table.
    EXPECT_TRUE(a.ok) << c.command << " " << c.args << ": " << a.value;
    EXPECT_EQ(a.value, c.expected) << c.command << " " << c.args;
  }
}

TEST(PathPlugin, RefusesBadArgumentsAndLeavesOtherCommands) {
  // A name without a dot has no extension, so extname refuses it.
  EXPECT_FALSE(call("extname", {{"path", "/a/noext"}}).ok);
  EXPECT_FALSE(call("basename", {{"path", 1}}).ok);
  EXPECT_FALSE(call("join", {{"paths", {"a", 1}}}).ok);
  // resolve_directory is not a path command, so the plugin leaves it unhandled.
  EXPECT_FALSE(call("resolve_directory", {{"directory", 1}}).handled);
}

}  // namespace
}  // namespace tessavane::shell
