/*
 * Tests the fs plugin against a FileAccessScope built from the builtin grants for a temporary home
 * and its Desktop, Documents and Downloads folders. A sibling folder named elsewhere lies outside
 * that scope. Every call runs handle_fs_plugin with the scope and one FsResources table, which
 * holds open files and line readers by id across calls. The tests cover plain use inside the scope
 * and refusals that start with "forbidden path: ". They also cover links leading outside or back
 * in, a home reached through a link, a folder swapped for a link while commands run, and how long
 * resources live.
 */
#include "shell/plugins/fs_plugin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/capability_grants.h"
#include "testing/recording_responder.h"

namespace tessavane::shell {
namespace {

namespace fs = std::filesystem;

using Answer = tessavane::testing::RecordedAnswer;

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's of this writable array to make a fresh folder, and returns the same
    // array.
    char tmpl[] = "/tmp/tessavane-fs-XXXXXX";
    root_ = mkdtemp(tmpl);
    home_ = root_ / "home";
    fs::create_directories(home_);
    fs::create_directories(root_ / "elsewhere");
    auto grants = config::builtin_capability_grants();
    // Desktop, Documents and Downloads are given as folders under home_, though only home_ itself
    // exists at this point.
    config::BaseFolders folders{home_, home_ / "Desktop", home_ / "Documents", home_ / "Downloads"};
    scope_ = std::make_unique<config::FileAccessScope>(config::FileAccessScope::from_grants(*grants, folders));
  }
  void TearDown() override { fs::remove_all(root_); }

  Answer call(const std::string& command, Json args) {
    Answer answer;
    CommandCall c = tessavane::testing::recorded_call(command, std::move(args), nullptr, answer);
    // handled says whether the plugin took the command at all, apart from whether the answer was
    // ok.
    answer.handled = handle_fs_plugin(*scope_, resources_, c);
    return answer;
  }
  std::string in_home(const std::string& name) const { return (home_ / name).string(); }

  fs::path root_, home_;
  std::unique_ptr<config::FileAccessScope> scope_;
  FsResources resources_;
};

TEST_F(FsPluginTest, WritesReadsAndListsInsideTheScope) {
  // recursive creates a and b in one call.
  EXPECT_TRUE(call("mkdir", {{"path", in_home("a/b")}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_TRUE(call("write_text_file", {{"path", in_home("a/b/note.txt")}, {"data", "line 1\r\nline 2\n"}}).ok);
  // Text comes back byte for byte, CRLF included.
  EXPECT_EQ(call("read_text_file", {{"path", in_home("a/b/note.txt")}}).value, "line 1\r\nline 2\n");
  EXPECT_TRUE(call("write_file", {{"path", in_home("a/bytes.bin")}, {"data", {0, 1, 255}}}).ok);
  // append adds to the end, so the file holds the first three bytes followed by 7.
  EXPECT_TRUE(call("write_file", {{"path", in_home("a/bytes.bin")}, {"data", {7}}, {"options", {{"append", true}}}}).ok);
  EXPECT_EQ(call("read_file", {{"path", in_home("a/bytes.bin")}}).value, (Json{0, 1, 255, 7}));
  EXPECT_EQ(call("exists", {{"path", in_home("a/bytes.bin")}}).value, true);
  EXPECT_EQ(call("exists", {{"path", in_home("nothing")}}).value, false);

  Answer listing = call("read_dir", {{"path", in_home("a")}});
  ASSERT_TRUE(listing.ok);
  // The folder a holds two entries: the folder b and bytes.bin.
  EXPECT_EQ(listing.value.size(), 2u);

  EXPECT_TRUE(call("copy_file", {{"fromPath", in_home("a/bytes.bin")}, {"toPath", in_home("copy.bin")}}).ok);
  EXPECT_TRUE(call("rename", {{"oldPath", in_home("copy.bin")}, {"newPath", in_home("moved.bin")}}).ok);
  EXPECT_EQ(read(home_ / "moved.bin"), std::string("\x00\x01\xff\x07", 4));
  EXPECT_TRUE(call("truncate", {{"path", in_home("moved.bin")}, {"len", 1}}).ok);
  EXPECT_EQ(fs::file_size(home_ / "moved.bin"), 1u);
  EXPECT_TRUE(call("remove", {{"path", in_home("moved.bin")}}).ok);
  EXPECT_FALSE(fs::exists(home_ / "moved.bin"));
  // Recursive removal takes the folder together with its contents.
  EXPECT_TRUE(call("remove", {{"path", in_home("a")}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_FALSE(fs::exists(home_ / "a"));

  Answer missing = call("read_file", {{"path", in_home("gone")}});
  EXPECT_FALSE(missing.ok);
  // Failures carry the OS error number as "(os error N)"; 2 is ENOENT for the missing file.
  EXPECT_NE(missing.value.get<std::string>().find("(os error 2)"), std::string::npos) << missing.value;
}

TEST_F(FsPluginTest, RefusesPathsOutsideTheScopeAndTouchesNothing) {
  const std::string outside = (root_ / "elsewhere" / "x.txt").string();
  std::ofstream(home_ / "keep.txt") << "keep";
  struct Case {
    const char* command;
    Json args;
  };
  // The cases are a path in the sibling folder, a system file, a relative path and a '..' that
  // climbs out of home. They also include a rename or copy whose target is outside, a recursive
  // removal of the outside folder and a create outside. Each must answer with the forbidden-path
  // prefix.
  for (const Case& c : {
           Case{"write_text_file", {{"path", outside}, {"data", "x"}}},
           Case{"read_text_file", {{"path", "/etc/passwd"}}},
           Case{"write_file", {{"path", "relative.txt"}, {"data", Json::array()}}},
           Case{"mkdir", {{"path", in_home("../elsewhere/new")}}},
           Case{"rename", {{"oldPath", in_home("keep.txt")}, {"newPath", outside}}},
           Case{"copy_file", {{"fromPath", in_home("keep.txt")}, {"toPath", outside}}},
           Case{"remove", {{"path", (root_ / "elsewhere").string()}, {"options", {{"recursive", true}}}}},
           Case{"create", {{"path", outside}}},
       }) {
    Answer a = call(c.command, c.args);
    EXPECT_TRUE(a.handled) << c.command;
    EXPECT_FALSE(a.ok) << c.command;
    // rfind starting at 0 matches only at position 0, so this tests that the message begins with
    // the prefix.
    EXPECT_EQ(a.value.get<std::string>().rfind("forbidden path: ", 0), 0u) << c.command << ": " << a.value;
  }
  // None of the refused commands created, removed or overwrote anything.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(root_ / "elsewhere"));
  EXPECT_EQ(read(home_ / "keep.txt"), "keep");
}

TEST_F(FsPluginTest, LinksInsideTheScopeReachNothingOutsideIt) {
  const fs::path outside = root_ / "elsewhere" / "planted.txt";
  fs::create_symlink(outside, home_ / "dangling-out");           // points outside, at nothing yet
  fs::create_symlink("../elsewhere/rel.txt", home_ / "rel-out");  // the same, relative
  // loop-a and loop-b point at each other, so neither link ever resolves.
  fs::create_symlink(home_ / "loop-b", home_ / "loop-a");
  fs::create_symlink(home_ / "loop-a", home_ / "loop-b");
  fs::create_symlink(home_ / "kept.txt", home_ / "dangling-in");  // points inside: allowed
  // A link outside that points back in: reached through a folder link, it leads inside, but
  // removing or renaming it would act on the link out there.
  fs::create_directory(root_ / "beyond");
  fs::create_symlink(home_ / "kept.txt", root_ / "beyond" / "back-in");
  fs::create_directory_symlink(root_ / "beyond", home_ / "beyond-folder");
  struct Case {
    const char* command;
    Json args;
    const char* refusal;
  };
  for (const Case& c : {
           // Writes and creates through links that lead outside are refused as forbidden, even
           // while their target does not exist. The loops fail with a resolution error instead.
           // Removing or renaming back-in is refused because the entry acted on lies outside.
           Case{"write_file", {{"path", in_home("dangling-out")}, {"data", {1}}}, "forbidden path: "},
           Case{"write_text_file", {{"path", in_home("rel-out")}, {"data", "x"}}, "forbidden path: "},
           Case{"create", {{"path", in_home("dangling-out")}}, "forbidden path: "},
           Case{"open", {{"path", in_home("dangling-out")}, {"options", {{"write", true}, {"create", true}}}},
                "forbidden path: "},
           Case{"write_file", {{"path", in_home("loop-a")}, {"data", {1}}}, "failed to resolve the links of "},
           Case{"create", {{"path", in_home("loop-b")}}, "failed to resolve the links of "},
           Case{"remove", {{"path", in_home("beyond-folder/back-in")}}, "forbidden path: "},
           Case{"rename", {{"oldPath", in_home("beyond-folder/back-in")}, {"newPath", in_home("x")}}, "forbidden path: "},
       }) {
    Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.value.get<std::string>().rfind(c.refusal, 0), 0u) << c.command << ": " << a.value;
  }
  // Nothing was planted outside, and the link out in beyond was neither removed nor replaced.
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_TRUE(fs::is_symlink(root_ / "beyond" / "back-in"));
  // A dangling link pointing inside is followed, and the write creates its target, kept.txt.
  EXPECT_TRUE(call("write_file", {{"path", in_home("dangling-in")}, {"data", {5}}}).ok);
  EXPECT_EQ(read(home_ / "kept.txt"), "\x05");
}

// A link in the home to a folder elsewhere (a music folder on another disk) is an entry of the
// home: it can be tested and removed, each acting on the link and never on where it points, while
// reading and writing through it stay refused, and so does moving it (it could carry the scope).
TEST_F(FsPluginTest, AnEntryLinkedOutsideIsActedOnItself) {
  const fs::path music = root_ / "elsewhere" / "Music";
  fs::create_directory(music);
  std::ofstream(music / "song.txt") << "song";
  fs::create_directory_symlink(music, home_ / "Music");
  fs::create_symlink(root_ / "elsewhere" / "nothing", home_ / "dangling-out");
  struct Case {
    const char* command;
    Json args;
    bool ok;
    Json value;  // the answer when it succeeds
  };
  for (const Case& c : {
           // exists on an entry link answers true even when the link dangles, because it tests the
           // entry itself. Anything that passes through the link, including a '..' that returns
           // through it, is refused, and so is every rename of either link. Only removing a link
           // succeeds, and it takes the link alone.
           Case{"exists", {{"path", in_home("Music")}}, true, true},
           Case{"exists", {{"path", in_home("dangling-out")}}, true, true},
           Case{"read_file", {{"path", in_home("Music/song.txt")}}, false, {}},
           Case{"read_dir", {{"path", in_home("Music")}}, false, {}},
           Case{"write_file", {{"path", in_home("Music/new.txt")}, {"data", {1}}}, false, {}},
           Case{"write_text_file", {{"path", in_home("dangling-out")}, {"data", "x"}}, false, {}},
           Case{"exists", {{"path", in_home("Music/song.txt")}}, false, {}},
           Case{"exists", {{"path", in_home("Music/../Music/song.txt")}}, false, {}},
           Case{"remove", {{"path", in_home("Music/song.txt")}}, false, {}},
           Case{"rename", {{"oldPath", in_home("Music")}, {"newPath", in_home("Music-old")}}, false, {}},
           Case{"rename", {{"oldPath", in_home("dangling-out")}, {"newPath", in_home("x")}}, false, {}},
           Case{"exists", {{"path", in_home("Music-old")}}, true, false},
           Case{"rename", {{"oldPath", in_home("Music")}, {"newPath", in_home("Music/x")}}, false, {}},
           Case{"remove", {{"path", in_home("Music")}}, true, {}},
           Case{"exists", {{"path", in_home("Music")}}, true, false},
           Case{"remove", {{"path", in_home("dangling-out")}, {"options", {{"recursive", true}}}}, true, {}},
           Case{"exists", {{"path", in_home("dangling-out")}}, true, false},
       }) {
    Answer a = call(c.command, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.args << ": " << a.value;
    // Success values are compared only when both the expected and the actual outcome succeed, so a
    // wrong outcome is reported once, by the ok check.
    if (c.ok && a.ok) {
      EXPECT_EQ(a.value, c.value) << c.command << " " << c.args;
    }
    // Every expected refusal must be a scope refusal and not some other kind of error.
    if (!c.ok && !a.ok) {
      EXPECT_EQ(a.value.get<std::string>().rfind("forbidden path: ", 0), 0u) << a.value;
    }
  }
  // Removing the two links emptied the home. Outside, only Music remains, with its song unchanged.
  EXPECT_TRUE(fs::is_empty(home_));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ / "elsewhere")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Music"});
  EXPECT_EQ(read(music / "song.txt"), "song");
}

// A link to another disk (Wine's z: -> /) moved into the place of the downloads folder would
// carry the scope to the whole disk. The rename is refused, and a folder moved by other means
// leaves the scope where it was when it was built.
TEST_F(FsPluginTest, ALinkOutsideCannotMoveTheScope) {
  fs::create_directory(home_ / "Downloads");
  // z: is an absolute link to the root folder.
  fs::create_directory_symlink("/", home_ / "z:");
  std::ofstream(root_ / "elsewhere" / "victim.txt") << "victim";
  // A plain folder inside the scope may be renamed, which frees the name Downloads.
  EXPECT_TRUE(call("rename", {{"oldPath", in_home("Downloads")}, {"newPath", in_home("Downloads-old")}}).ok);
  // Moving the link into that freed name is refused, and the message names the source path.
  Answer moved = call("rename", {{"oldPath", in_home("z:")}, {"newPath", in_home("Downloads")}});
  EXPECT_FALSE(moved.ok);
  EXPECT_EQ(moved.value, "forbidden path: " + in_home("z:"));

  std::error_code ignored;  // already gone where the rename above was let through
  fs::rename(home_ / "z:", home_ / "Downloads", ignored);
  // From here on Downloads is a link to the root folder. The scope still refuses both what the
  // link reaches and the sibling folder.
  ASSERT_TRUE(fs::is_symlink(home_ / "Downloads"));
  const std::string outside = (root_ / "elsewhere").string();
  struct Case {
    const char* command;
    Json args;
    std::string path;  // the path the refusal names
  };
  for (const Case& c : {
           Case{"read_text_file", {{"path", in_home("Downloads/etc/hostname")}}, in_home("Downloads/etc/hostname")},
           Case{"write_text_file", {{"path", outside + "/planted.txt"}, {"data", "x"}}, outside + "/planted.txt"},
           Case{"remove", {{"path", outside + "/victim.txt"}}, outside + "/victim.txt"},
       }) {
    Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.value, "forbidden path: " + c.path) << c.command;
  }
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "planted.txt"));
  EXPECT_EQ(read(root_ / "elsewhere" / "victim.txt"), "victim");
}

// A home reached through a link (/home -> /var/home) serves its files by both names.
TEST_F(FsPluginTest, AHomeReachedThroughALinkServesBothNames) {
  const fs::path linked = root_ / "linked-home";
  // linked is a link to home_, and the scope below is built from the linked name alone.
  fs::create_directory_symlink(home_, linked);
  config::BaseFolders folders{linked, linked / "Desktop", linked / "Documents", linked / "Downloads"};
  scope_ = std::make_unique<config::FileAccessScope>(
      config::FileAccessScope::from_grants(*config::builtin_capability_grants(), folders));
  const std::string by_link = (linked / "h.txt").string();
  const std::string by_place = in_home("h.txt");
  struct Case {
    const char* command;
    Json args;
    Json value;
  };
  // A write under one name is read under the other, and exists and rename work across the two
  // names. A file renamed through the link is then removed by its real path.
  for (const Case& c : {
           Case{"write_text_file", {{"path", by_place}, {"data", "one"}}, {}},
           Case{"read_text_file", {{"path", by_link}}, "one"},
           Case{"write_text_file", {{"path", by_link}, {"data", "two"}}, {}},
           Case{"read_text_file", {{"path", by_place}}, "two"},
           Case{"exists", {{"path", by_place}}, true},
           Case{"rename", {{"oldPath", by_place}, {"newPath", (linked / "g.txt").string()}}, {}},
           Case{"exists", {{"path", by_link}}, false},
           Case{"remove", {{"path", in_home("g.txt")}}, {}},
       }) {
    Answer a = call(c.command, c.args);
    EXPECT_TRUE(a.ok) << c.command << " " << c.args << ": " << a.value;
    EXPECT_EQ(a.value, c.value) << c.command << " " << c.args;
  }
  EXPECT_TRUE(fs::is_empty(home_));
  // The scope built through the link still reaches nothing outside.
  EXPECT_FALSE(call("read_text_file", {{"path", (root_ / "elsewhere" / "x").string()}}).ok);
}

// The scope judges a path by where its links lead; a folder swapped for a link to the outside
// right after that judgement must not lead the command out. A second thread swaps them as fast as
// it can while every command that touches a path runs on a path through the folder.
TEST_F(FsPluginTest, AFolderSwappedForALinkAfterTheCheckLeadsNowhereOutside) {
  const fs::path outside = root_ / "elsewhere";
  std::ofstream(outside / "secret.txt") << "secret";
  std::ofstream(outside / "victim.txt") << "victim";
  fs::create_directory(outside / "victim-folder");
  fs::create_directory(home_ / "swap");  // the folder the commands are given paths in
  std::ofstream(home_ / "swap" / "secret.txt") << "inside";
  std::ofstream(home_ / "inside.txt") << "inside";
  fs::create_directory_symlink(outside, home_ / "spare");  // swapped in and out of its place

  std::atomic<bool> done{false};
  // renameat2 with RENAME_EXCHANGE swaps the two names atomically, so at any moment swap is either
  // the real folder or the link to elsewhere.
  std::thread swapper([&] {
    while (!done) ::renameat2(AT_FDCWD, (home_ / "swap").c_str(), AT_FDCWD, (home_ / "spare").c_str(), RENAME_EXCHANGE);
  });
  const std::string in_swap = in_home("swap");
  // Covers each command that takes a path, each given a path through swap. A success is acceptable
  // only if it acted inside the home.
  const std::vector<std::pair<const char*, Json>> commands{
      {"write_text_file", {{"path", in_swap + "/planted.txt"}, {"data", "x"}}},
      {"write_file", {{"path", in_swap + "/planted.bin"}, {"data", {1}}}},
      {"write_text_file", {{"path", in_swap + "/victim.txt"}, {"data", "x"}, {"options", {{"append", true}}}}},
      {"create", {{"path", in_swap + "/created.txt"}}},
      {"open", {{"path", in_swap + "/opened.txt"}, {"options", {{"write", true}, {"create", true}}}}},
      {"mkdir", {{"path", in_swap + "/made"}}},
      {"mkdir", {{"path", in_swap + "/deep/made"}, {"options", {{"recursive", true}}}}},
      {"copy_file", {{"fromPath", in_home("inside.txt")}, {"toPath", in_swap + "/copied.txt"}}},
      {"rename", {{"oldPath", in_swap + "/victim.txt"}, {"newPath", in_home("taken.txt")}}},
      {"truncate", {{"path", in_swap + "/victim.txt"}, {"len", 0}}},
      {"remove", {{"path", in_swap + "/victim.txt"}}},
      {"remove", {{"path", in_swap + "/victim-folder"}, {"options", {{"recursive", true}}}}},
      {"read_text_file", {{"path", in_swap + "/secret.txt"}}},
      {"read_file", {{"path", in_swap + "/secret.txt"}}},
      {"read_text_file_lines", {{"path", in_swap + "/secret.txt"}}},
      {"read_dir", {{"path", in_swap}}},
  };
  // The bytes of the outside secret.txt, in the form read_file would answer them.
  const Json secret_bytes = Json{'s', 'e', 'c', 'r', 'e', 't'};
  std::size_t rounds = 0;
  std::string leaked;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Runs for up to two seconds, stopping at the first leak.
  while (std::chrono::steady_clock::now() < until && leaked.empty()) {
    ++rounds;
    for (const auto& [command, args] : commands) {
      Answer a = call(command, args);
      // A refusal or any other failure is an allowed outcome; only successful answers are
      // inspected.
      if (!a.ok) continue;
      std::string name = command;
      if (name == "read_text_file_lines") {
        // read_text_file_lines only opens a reader, so its first line shows which secret.txt it
        // was opened on.
        Answer line = call("read_text_file_lines_next", {{"rid", a.value}});
        if (line.value == "secret") leaked = "a line of secret.txt";
        // Readers and the files opened by create and open are closed by id, so that each round
        // releases what it opened.
        resources_.close(a.value.get<std::uint32_t>());
      } else if (name == "create" || name == "open") {
        resources_.close(a.value.get<std::uint32_t>());
      }
      if (a.value == "secret" || a.value == secret_bytes) leaked = "secret.txt by " + name;
      // victim-folder exists only outside, so seeing it in a listing means the listing went
      // through the link.
      if (name == "read_dir" && a.value.dump().find("victim-folder") != std::string::npos) leaked = "the outside listed";
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(leaked, "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(outside)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The outside keeps exactly its three entries with their original contents. The number of rounds
  // is printed alongside, should this fail.
  EXPECT_EQ(names, (std::vector<std::string>{"secret.txt", "victim-folder", "victim.txt"})) << rounds << " rounds";
  EXPECT_EQ(read(outside / "victim.txt"), "victim");
  EXPECT_EQ(read(outside / "secret.txt"), "secret");
}

TEST_F(FsPluginTest, OpenFilesAndLineReadersLiveUntilClosed) {
  Answer created = call("create", {{"path", in_home("log.txt")}});
  ASSERT_TRUE(created.ok) << created.value;
  auto rid = created.value.get<std::uint32_t>();
  // write answers the number of bytes written, 4 here.
  EXPECT_EQ(call("write", {{"rid", rid}, {"data", {'a', 'b', '\n', 'c'}}}).value, 4);
  // ftruncate works on the open file through its id, cutting it to ab and the newline.
  EXPECT_TRUE(call("ftruncate", {{"rid", rid}, {"len", 3}}).ok);
  // close returns true for an open id; after that, the id no longer works for write.
  EXPECT_TRUE(resources_.close(rid));
  EXPECT_FALSE(call("write", {{"rid", rid}, {"data", {1}}}).ok);
  // A second line ending in CRLF is appended outside the plugin.
  std::ofstream(home_ / "log.txt", std::ios::app) << "second\r\n";

  Answer lines = call("read_text_file_lines", {{"path", in_home("log.txt")}});
  ASSERT_TRUE(lines.ok);
  auto reader = lines.value.get<std::uint32_t>();
  // Lines come back without their endings, so both the LF and the CRLF are stripped.
  EXPECT_EQ(call("read_text_file_lines_next", {{"rid", reader}}).value, "ab");
  EXPECT_EQ(call("read_text_file_lines_next", {{"rid", reader}}).value, "second");
  // After the last line, the answer is null rather than an error.
  EXPECT_TRUE(call("read_text_file_lines_next", {{"rid", reader}}).value.is_null());
  EXPECT_FALSE(call("read_text_file_lines_next", {{"rid", reader}}).ok);  // closed at the end
}

TEST_F(FsPluginTest, LeavesUngrantedCommandsToTheShell) {
  // The plugin reports none of these as handled, leaving the answer to the shell.
  for (const char* command : {"stat", "lstat", "read", "seek", "watch", "size"}) {
    EXPECT_FALSE(call(command, {{"path", in_home("x")}}).handled) << command;
  }
}

}  // namespace
}  // namespace tessavane::shell
