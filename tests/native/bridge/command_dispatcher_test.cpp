/*
 * Drives command_dispatcher through a headless application to fix what the page sees for each
 * command. It covers exact name matching, argument errors named in reading order, body results or
 * error texts, and the split between commands answered in place and ones answered from a spawned
 * task. make_app registers the write and decrypt states before any call, since the commands reach
 * their sessions through that registry. expect_answers compares both the ok flag and the value for
 * each call in order, so the calls in one list share session state.
 */
#include "bridge/command_dispatcher.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "app/run_app.h"
#include "commands/stream_decrypt_state.h"
#include "commands/stream_write_state.h"
#include "shell/headless/headless_app.h"
#include "shell/headless/headless_shell.h"
#include "shell/state_registry.h"
#include "testing/chunk_sealing.h"
#include "testing/scratch_folder.h"

namespace tessavane {
namespace {

using shell::Answer;
using shell::Json;

// Each test gets its own registry, so a stream opened in one test is never seen by another.
std::shared_ptr<shell::HeadlessApp> make_app() {
  auto registry = std::make_shared<shell::StateRegistry>();
  (void)registry->manage(std::make_unique<StreamWriteState>());
  (void)registry->manage(std::make_unique<StreamDecryptState>());
  return std::make_shared<shell::HeadlessApp>(registry, &command_dispatcher, "com.tessavane");
}

// Rebuilds the full text the bridge gives for a bad parameter, in the same shape as the
// ArgumentReader prefix.
std::string invalid_args(const std::string& key, const std::string& command, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

// The detail for an absent required key repeats both the command name and the key name.
std::string missing(const std::string& key, const std::string& command) {
  return invalid_args(key, command, "command " + command + " missing required key " + key);
}

// One expected exchange: the JSON text is parsed just before invoking, and answer holds either the
// result or the error text.
struct Call {
  std::string name;
  const char* args;  // JSON text
  bool ok;
  Json answer;
};

void expect_answers(shell::HeadlessApp& app, std::initializer_list<Call> calls) {
  for (const auto& call : calls) {
    Answer answer = app.invoke(call.name, Json::parse(call.args));
    EXPECT_EQ(answer.ok, call.ok) << call.name << " " << call.args << " -> " << answer.value.dump();
    EXPECT_EQ(answer.value, call.answer) << call.name << " " << call.args;
  }
}

TEST(CommandDispatcher, NamesMatchExactlyOrTheShellRefusesThem) {
  auto app = make_app();
  // A change of case, a trailing space, an empty name or a prefix of a real name is each an
  // unknown command. Plugin-style names are not routed here either.
  for (std::string name : {"Stream_save_end", "stream_save_end ", "STREAM_DECRYPT_BATCH", "", "stream_save", "plugin:fs|read"}) {
    Answer answer = app->invoke(name, Json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Command " + name + " not found");
  }
}

TEST(CommandDispatcher, CommandsWithoutJsonParametersRunWhateverComesWithTheCall) {
  auto app = make_app();
  // stream_save_end reads no parameters, so null, an array, unexpected keys and raw bytes all
  // succeed with a null answer.
  expect_answers(*app, {{"stream_save_end", "null", true, nullptr},
                        {"stream_save_end", "[1,2]", true, nullptr},
                        {"stream_save_end", R"({"state":5})", true, nullptr}});
  Answer raw = app->invoke("stream_save_end", shell::RawBytes{1, 2});
  EXPECT_TRUE(raw.ok);
  EXPECT_EQ(raw.value, nullptr);
}

// When several parameters are wrong or missing, the error names the first one the command reads,
// not the first one in the JSON text.
TEST(CommandDispatcher, ArgumentErrorsNameTheFirstBadParameterInReadingOrder) {
  auto app = make_app();
  const std::string open = "stream_decrypt_open", pbkdf2 = "derive_key_pbkdf2", flush = "stream_decrypt_flush_chunk",
                    write = "stream_save_write_chunk", fetch = "stream_decrypt_fetch_and_flush";
  // For stream_decrypt_open the reading order is path, aesKey, fileId. A missing path outranks
  // everything else, and a badly typed path outranks a bad fileId. Byte elements report their
  // index, so [1,256] fails at element 1.
  expect_answers(
      *app,
      {
          {open, "{}", false, missing("path", open)},
          {open, R"({"aesKey":[1],"fileId":"f"})", false, missing("path", open)},
          {open, R"({"path":1,"fileId":2})", false, invalid_args("path", open, "invalid type: integer `1`, expected a string")},
          {open, R"({"path":"p","aesKey":"AQI="})", false,
           invalid_args("aesKey", open, "invalid type: string \"AQI=\", expected a sequence")},
          {open, R"({"path":"p","aesKey":{"0":1}})", false, invalid_args("aesKey", open, "invalid type: map, expected a sequence")},
          {open, R"({"path":"p","AesKey":[1],"fileId":"f"})", false, missing("aesKey", open)},
          {open, R"({"path":"p","aesKey":[1]})", false, missing("fileId", open)},
          {open, R"([1,2,3])", false, missing("path", open)},
          {write, R"({"chunk":null})", false, invalid_args("chunk", write, "invalid type: null, expected a sequence")},
          {write, R"({"chunk":[1,256]})", false, invalid_args("chunk", write, "invalid value: integer `256`, expected u8 (element 1)")},
          {write, R"({"chunk":[-1]})", false, invalid_args("chunk", write, "invalid value: integer `-1`, expected u8 (element 0)")},
          {write, R"({"chunk":[1.0]})", false, invalid_args("chunk", write, "invalid type: floating point `1.0`, expected u8 (element 0)")},
          {write, R"({"chunk":["1"]})", false, invalid_args("chunk", write, "invalid type: string \"1\", expected u8 (element 0)")},
          {flush, R"({"chunkIndex":4294967296})", false, invalid_args("chunkIndex", flush, "invalid value: integer `4294967296`, expected u32")},
          {flush, R"({"chunkIndex":-1})", false, invalid_args("chunkIndex", flush, "invalid value: integer `-1`, expected u32")},
          {flush, R"({"chunkIndex":1.0})", false, invalid_args("chunkIndex", flush, "invalid type: floating point `1.0`, expected u32")},
          {flush, R"({"chunkindex":1})", false, missing("chunkIndex", flush)},
          {pbkdf2, R"({"passwordBase64":"@","saltBase64":1,"iterations":1})", false,
           invalid_args("saltBase64", pbkdf2, "invalid type: integer `1`, expected a string")},
          {pbkdf2, R"({"passwordBase64":"@","saltBase64":"","iterations":-5})", false,
           invalid_args("iterations", pbkdf2, "invalid value: integer `-5`, expected u32")},
          {fetch, R"({"chunkIndex":0,"url":"u"})", false, missing("authHeader", fetch)},
          {fetch, R"({"url":"u","authHeader":""})", false, missing("chunkIndex", fetch)},
      });
}

// Unlike stream_save_end, a command that reads a JSON parameter refuses a raw byte payload, naming
// the first key it tried.
TEST(CommandDispatcher, RawBytesArgumentsAreRefusedForJsonParameters) {
  auto app = make_app();
  Answer answer = app->invoke("stream_save_write_chunk", shell::RawBytes{1, 2, 3});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, invalid_args("chunk", "stream_save_write_chunk",
                                       "command stream_save_write_chunk expected a value for key chunk but the IPC "
                                       "call used a bytes payload"));
}

TEST(CommandDispatcher, BodiesAnswerWithTheirResultOrTheirErrorText) {
  auto app = make_app();
  testing::ScratchFolder folder;
  const std::string path = (folder / "saved.bin").string();
  // Body failures are answered with the body's own text, not wrapped as invalid args. A write
  // before any open fails with the session's text, and bad base64 fails inside the key derivation.
  expect_answers(*app, {
                           {"stream_save_write_chunk", R"({"chunk":[1]})", false, "stream not open"},
                           {"derive_key_pbkdf2", R"({"passwordBase64":"cGFzc3dk","saltBase64":"c2FsdA==","iterations":1})",
                            true, "VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw="},
                           {"derive_key_pbkdf2", R"({"passwordBase64":"@","saltBase64":"","iterations":1})", false,
                            "Invalid symbol 64, offset 0."},
                       });
  // The path goes through Json so any special characters in the scratch folder name are escaped
  // inside the argument text.
  expect_answers(*app, {{"stream_save_open", (R"({"path":)" + Json(path).dump() + "}").c_str(), true, nullptr}});
  expect_answers(*app, {{"stream_save_write_chunk", R"({"chunk":[0,255,7]})", true, nullptr},
                        {"stream_save_end", "{}", true, nullptr}});
  // After open, write and end, the file holds exactly the bytes that were written.
  EXPECT_EQ(testing::read_file_bytes(path), (std::vector<std::uint8_t>{0, 255, 7}));
}

TEST(CommandDispatcher, DigestsAreAnsweredAsArraysOf32Numbers) {
  auto app = make_app();
  testing::ScratchFolder folder;
  const auto key = testing::test_key();
  const auto plaintext = testing::pattern_bytes(1000, 3);
  // aesKey is sent as an array of numbers, the form the reader accepts for bytes.
  Json open = {{"path", (folder / "plain.bin").string()},
               {"aesKey", Json(std::vector<std::uint8_t>(key.begin(), key.end()))},
               {"fileId", "f"}};
  ASSERT_TRUE(app->invoke("stream_decrypt_open", open).ok);
  // One chunk sealed with index 0 and the same file id given at open is appended, then flushed.
  ASSERT_TRUE(app->invoke("stream_decrypt_append_ciphertext", Json{{"data", Json(testing::seal_chunk(key, "f", 0, plaintext))}}).ok);
  ASSERT_TRUE(app->invoke("stream_decrypt_flush_chunk", Json{{"chunkIndex", 0}}).ok);
  // End reads no parameters, so a null argument is accepted.
  Answer end = app->invoke("stream_decrypt_end", Json());
  ASSERT_TRUE(end.ok) << end.value.dump();
  const auto digest = testing::sha256_of(plaintext);
  // The answer is the SHA-256 of the plaintext, sent as numbers rather than as text.
  EXPECT_EQ(end.value, Json(std::vector<std::uint8_t>(digest.begin(), digest.end())));
  EXPECT_EQ(end.value.size(), 32u);
  EXPECT_EQ(testing::read_file_bytes(folder / "plain.bin"), plaintext);
}

TEST(CommandDispatcher, OutputFolderIsAnsweredAsText) {
  testing::ScratchFolder folder;
  // XDG_DATA_HOME is pointed at the scratch folder so the app's data folder lands there. The
  // previous value is restored, or the variable removed, before any assertion can end the test.
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
  Answer answer = make_app()->invoke("get_decrypt_output_dir", Json());
  saved ? ::setenv("XDG_DATA_HOME", previous.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(answer.ok);
  // The expected path is the data folder, then the identifier given to make_app, then decrypted,
  // then a trailing slash.
  EXPECT_EQ(answer.value, (folder / "com.tessavane" / "decrypted").string() + "/");
}

// stream_decrypt_batch reads its arguments inside its task, and the errors still name the first
// bad parameter in reading order. An empty aesKey array passes argument reading; only a missing or
// bad later key is reported.
TEST(CommandDispatcher, AsyncCommandsReadTheirArgumentsInTheirTask) {
  auto app = make_app();
  const std::string batch = "stream_decrypt_batch";
  expect_answers(
      *app,
      {
          {batch, "{}", false, missing("path", batch)},
          {batch, R"({"path":"p","aesKey":[],"fileId":"f","baseUrl":"https://127.0.0.1","authHeader":""})", false,
           missing("totalChunks", batch)},
          {batch,
           R"({"path":"p","aesKey":[],"fileId":"f","baseUrl":"b","authHeader":"","totalChunks":1,"expectedPlainSize":-1})",
           false, invalid_args("expectedPlainSize", batch, "invalid value: integer `-1`, expected u64")},
          {batch,
           R"({"path":"p","aesKey":[],"fileId":"f","baseUrl":"b","authHeader":"","totalChunks":1,"expectedPlainSize":1.5})",
           false, invalid_args("expectedPlainSize", batch, "invalid type: floating point `1.5`, expected u64")},
      });
}

// Records the answer and the thread it came from; the test checks it was answered exactly once.
class RecordingResponder : public shell::Responder {
 public:
  // Kept outside the responder through a shared_ptr, so the test can still read it after the call
  // and its responder are gone.
  struct Record {
    int answers = 0;
    bool ok = false;
    Json value;
    std::thread::id thread;
  };
  explicit RecordingResponder(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  void resolve(Json value) override { note(true, std::move(value)); }
  void reject(Json value) override { note(false, std::move(value)); }

 private:
  // Counts answers instead of setting a flag, so a second resolve or reject would show as more
  // than one answer. It also records the thread that answered.
  void note(bool ok, Json value) {
    ++record_->answers;
    record_->ok = ok;
    record_->value = std::move(value);
    record_->thread = std::this_thread::get_id();
  }
  std::shared_ptr<Record> record_;
};

// Holds spawned tasks until the test runs them on a thread of its own.
class DeferringApp : public shell::AppHandle {
 public:
  // The states are registered up front because commands find their sessions through states().
  DeferringApp() {
    (void)states_.manage(std::make_unique<StreamWriteState>());
    (void)states_.manage(std::make_unique<StreamDecryptState>());
  }
  void emit(std::string_view, const Json&) override {}
  // Fails because no command used with this app needs a data folder.
  Result<std::filesystem::path> app_local_data_dir() const override { return error("unused"); }
  shell::StateRegistry& states() override { return states_; }
  // Tasks are stored rather than run, so the test can see that an async command has not answered
  // yet and then run it on a thread of its choice.
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::function<void()>> tasks;

 private:
  shell::StateRegistry states_;
};

TEST(CommandDispatcher, SyncCommandsAnswerInPlaceAndAsyncOnesFromTheirTask) {
  auto app = std::make_shared<DeferringApp>();
  auto sync_record = std::make_shared<RecordingResponder::Record>();
  shell::CommandCall sync_call{"stream_save_write_chunk", Json::object(), app,
                               std::make_unique<RecordingResponder>(sync_record)};
  // A synchronous command answers before the dispatcher returns, on the calling thread, and spawns
  // nothing. Here it answers with a missing-key error, yet still counts as handled.
  EXPECT_TRUE(command_dispatcher(sync_call));
  EXPECT_EQ(sync_record->answers, 1);
  EXPECT_EQ(sync_record->thread, std::this_thread::get_id());
  EXPECT_TRUE(app->tasks.empty());

  auto async_record = std::make_shared<RecordingResponder::Record>();
  shell::CommandCall async_call{"stream_decrypt_fetch_and_flush", Json::object(), app,
                                std::make_unique<RecordingResponder>(async_record)};
  EXPECT_TRUE(command_dispatcher(async_call));
  // The async command has only queued its task, so nothing has answered yet.
  EXPECT_EQ(async_record->answers, 0);
  ASSERT_EQ(app->tasks.size(), 1u);
  // Running the task on a separate thread shows that the answer comes from the task, not from the
  // dispatcher call.
  std::thread worker(std::move(app->tasks.front()));
  app->tasks.clear();  // the task holds the call, which holds the app
  const auto worker_id = worker.get_id();
  worker.join();
  EXPECT_EQ(async_record->answers, 1);
  EXPECT_EQ(async_record->thread, worker_id);
  EXPECT_FALSE(async_record->ok);
  // The arguments are read inside the task, so the missing chunkIndex error arrives from the
  // worker thread.
  EXPECT_EQ(async_record->value, missing("chunkIndex", "stream_decrypt_fetch_and_flush"));

  // Reuses sync_record; a count that stays at one shows the dispatcher did not answer this call.
  shell::CommandCall unknown{"nothing", Json::object(), app, std::make_unique<RecordingResponder>(sync_record)};
  // The dispatcher returns false for a name it does not route.
  EXPECT_FALSE(command_dispatcher(unknown));
  EXPECT_NE(unknown.responder, nullptr);  // left for the shell to refuse
  EXPECT_EQ(sync_record->answers, 1);
}

TEST(CommandDispatcher, FirstCallsAfterStartUpFindBothStatesEmpty) {
  // Runs the real start-up path with an empty asset table. The callback runs once the app exists,
  // and both sessions must start closed, so the first write and append each fail with their own
  // state's not-open text.
  shell::HeadlessShell shell([](shell::HeadlessApp& app, const AppContext&) -> Status {
    Answer write = app.invoke("stream_save_write_chunk", Json::parse(R"({"chunk":[1]})"));
    EXPECT_FALSE(write.ok);
    EXPECT_EQ(write.value, "stream not open");
    Answer append = app.invoke("stream_decrypt_append_ciphertext", Json::parse(R"({"data":[1]})"));
    EXPECT_FALSE(append.ok);
    EXPECT_EQ(append.value, "stream_decrypt 未 open");
    return {};
  });
  run_app(shell, assets::AssetTable{});
}

}  // namespace
}  // namespace tessavane
