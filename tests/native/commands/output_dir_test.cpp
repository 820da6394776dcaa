/*
 * Tests get_decrypt_output_dir, which creates a decrypted folder under the app's local data folder
 * and answers its path as text ending in a slash. FolderApp answers whatever data-folder result
 * the test gives it, and runs spawned tasks at once.
 */
#include "commands/output_dir.h"

#include <gtest/gtest.h>

#include "io/io_error_text.h"
#include "shell/state_registry.h"
#include "testing/scratch_folder.h"

namespace tessavane {
namespace {

// An application whose data folder is whatever the test says.
class FolderApp : public shell::AppHandle {
 public:
  explicit FolderApp(Result<std::filesystem::path> data_dir) : data_dir_(std::move(data_dir)) {}
  void emit(std::string_view, const nlohmann::json&) override {}
  Result<std::filesystem::path> app_local_data_dir() const override { return data_dir_; }
  shell::StateRegistry& states() override { return states_; }
  void spawn(std::function<void()> task) override { task(); }

 private:
  Result<std::filesystem::path> data_dir_;
  shell::StateRegistry states_;
};

TEST(GetDecryptOutputDir, CreatesTheFolderOnceAndAnswersItWithATrailingSlash) {
  testing::ScratchFolder home;
  FolderApp app(home / "data" / "com.tessavane");
  auto first = get_decrypt_output_dir(app);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(*first, (home / "data" / "com.tessavane" / "decrypted").string() + "/");
  // Stripping the trailing slash gives the folder itself, which must exist after the first call.
  EXPECT_TRUE(std::filesystem::is_directory(first->substr(0, first->size() - 1)));

  // A second call finds the folder already there and answers the same text instead of failing.
  auto second = get_decrypt_output_dir(app);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

TEST(GetDecryptOutputDir, AFileInTheWayIsAnIoError) {
  testing::ScratchFolder home;
  std::filesystem::create_directories(home / "com.tessavane");
  // A regular file named decrypted sits where the folder should be created.
  testing::write_file_bytes(home / "com.tessavane" / "decrypted", {1});
  FolderApp app(home / "com.tessavane");
  auto folder = get_decrypt_output_dir(app);
  ASSERT_FALSE(folder);
  // Either errno text is accepted as the reported I/O error.
  EXPECT_TRUE(folder.error().text == io::io_error_text(EEXIST) || folder.error().text == io::io_error_text(ENOTDIR))
      << folder.error().text;
}

TEST(GetDecryptOutputDir, AnUnresolvableDataFolderIsAnUnknownPath) {
  FolderApp app(error("HOME is not set"));
  auto folder = get_decrypt_output_dir(app);
  ASSERT_FALSE(folder);
  // The data folder's own error is not passed on; it becomes a fixed unknown-path text.
  EXPECT_EQ(folder.error().text, "unknown path");
}

TEST(GetDecryptOutputDir, AFolderNameThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  testing::ScratchFolder home;
  // A folder name holding byte 0xFF, which is not valid UTF-8, still works on disk. Only the
  // answered text replaces that byte with the replacement sequence.
  FolderApp app(home / "bad\xff");
  auto folder = get_decrypt_output_dir(app);
  ASSERT_TRUE(folder) << folder.error().text;
  EXPECT_EQ(*folder, (home / "bad").string() + "\xEF\xBF\xBD/decrypted/");
}

}  // namespace
}  // namespace tessavane
