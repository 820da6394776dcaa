/*
 * Routes a call from the page to one of eleven handlers by its name, and each routed call ends in
 * a resolve with a JSON value or a reject with the error text. Handlers read their arguments with
 * ArgumentReader in a fixed order and return the first failure; those that need session state
 * first fetch it from the app's state registry. Commands marked to run in a task are moved into a
 * spawned task, so the dispatcher returns before they finish; the rest run on the calling thread.
 * An unknown name yields false and leaves the call unanswered.
 */
#include "bridge/command_dispatcher.h"

#include <array>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "bridge/answer_json.h"
#include "bridge/argument_reader.h"
#include "commands/derive_key_pbkdf2.h"
#include "commands/output_dir.h"
#include "commands/stream_decrypt_batch.h"
#include "commands/stream_decrypt_fetch_and_flush.h"
#include "commands/stream_decrypt_session.h"
#include "commands/stream_decrypt_state.h"
#include "commands/stream_save.h"
#include "commands/stream_write_state.h"
#include "shell/app_handle.h"
#include "shell/state_registry.h"

namespace tessavane {
namespace {

using bridge::ArgumentReader;
using bridge::bytes_json;
using shell::CommandCall;
using shell::Json;

// A successful status becomes JSON null; a failed one passes its error through unchanged.
Result<Json> null_answer(Status status) {
  if (!status) return std::move(status).take_error();
  return Json(nullptr);
}

// A digest goes out as an array of numbers, 32 of them for SHA-256.
Result<Json> digest_answer(Result<crypto::Sha256Digest> digest) {
  if (!digest) return std::move(digest).take_error();
  return bytes_json(*digest);
}

// The registry holds both states from start-up on; a missing one is a set-up mistake worth naming.
template <class State>
Result<std::shared_ptr<State>> managed_state(const CommandCall& call) {
  // The returned shared pointer keeps the state alive for the whole call.
  auto state = call.app->states().get<State>();
  if (!state) {
    return error("state not managed for field `state` on command `" + call.name + "`: " +
                 std::string(State::kTypeName) + " was never registered");
  }
  return state;
}

Result<Json> run_stream_save_open(CommandCall& call) {
  auto state = managed_state<StreamWriteState>(call);
  if (!state) return std::move(state).take_error();
  ArgumentReader args(call.name, call.args);
  // Arguments are read in order, so a call missing several keys reports only the first one.
  auto path = args.text("path");
  if (!path) return std::move(path).take_error();
  return null_answer(stream_save_open(**state, *path));
}

Result<Json> run_stream_save_write_chunk(CommandCall& call) {
  auto state = managed_state<StreamWriteState>(call);
  if (!state) return std::move(state).take_error();
  ArgumentReader args(call.name, call.args);
  auto chunk = args.bytes("chunk");
  if (!chunk) return std::move(chunk).take_error();
  return null_answer(stream_save_write_chunk(**state, *chunk));
}

Result<Json> run_stream_save_end(CommandCall& call) {
  auto state = managed_state<StreamWriteState>(call);
  if (!state) return std::move(state).take_error();
  return null_answer(stream_save_end(**state));
}

Result<Json> run_stream_decrypt_open(CommandCall& call) {
  auto state = managed_state<StreamDecryptState>(call);
  if (!state) return std::move(state).take_error();
  ArgumentReader args(call.name, call.args);
  auto path = args.text("path");
  if (!path) return std::move(path).take_error();
  // aesKey must be an array of numbers from 0 to 255, not a string.
  auto aes_key = args.bytes("aesKey");
  if (!aes_key) return std::move(aes_key).take_error();
  auto file_id = args.text("fileId");
  if (!file_id) return std::move(file_id).take_error();
  return null_answer(stream_decrypt_open(**state, *path, *aes_key, *file_id));
}

Result<Json> run_stream_decrypt_append_ciphertext(CommandCall& call) {
  auto state = managed_state<StreamDecryptState>(call);
  if (!state) return std::move(state).take_error();
  ArgumentReader args(call.name, call.args);
  auto data = args.bytes("data");
  if (!data) return std::move(data).take_error();
  return null_answer(stream_decrypt_append_ciphertext(**state, *data));
}

Result<Json> run_stream_decrypt_flush_chunk(CommandCall& call) {
  auto state = managed_state<StreamDecryptState>(call);
  if (!state) return std::move(state).take_error();
  ArgumentReader args(call.name, call.args);
  auto chunk_index = args.u32("chunkIndex");
  if (!chunk_index) return std::move(chunk_index).take_error();
  return null_answer(stream_decrypt_flush_chunk(**state, *chunk_index));
}

Result<Json> run_stream_decrypt_end(CommandCall& call) {
  auto state = managed_state<StreamDecryptState>(call);
  if (!state) return std::move(state).take_error();
  return digest_answer(stream_decrypt_end(**state));
}

Result<Json> run_get_decrypt_output_dir(CommandCall& call) {
  // Needs no registered state, only the app handle.
  auto folder = get_decrypt_output_dir(*call.app);
  if (!folder) return std::move(folder).take_error();
  return Json(std::move(*folder));
}

Result<Json> run_derive_key_pbkdf2(CommandCall& call) {
  ArgumentReader args(call.name, call.args);
  auto password = args.text("passwordBase64");
  if (!password) return std::move(password).take_error();
  auto salt = args.text("saltBase64");
  if (!salt) return std::move(salt).take_error();
  auto iterations = args.u32("iterations");
  if (!iterations) return std::move(iterations).take_error();
  auto key = derive_key_pbkdf2(*password, *salt, *iterations);
  if (!key) return std::move(key).take_error();
  return Json(std::move(*key));
}

// Needs no registered state: the path, key, file id, base URL, header and chunk count are all
// required, while expectedPlainSize may be absent or null.
Result<Json> run_stream_decrypt_batch(CommandCall& call) {
  ArgumentReader args(call.name, call.args);
  StreamDecryptBatchArgs batch;
  auto path = args.text("path");
  if (!path) return std::move(path).take_error();
  batch.path = std::move(*path);
  auto aes_key = args.bytes("aesKey");
  if (!aes_key) return std::move(aes_key).take_error();
  batch.aes_key = std::move(*aes_key);
  auto file_id = args.text("fileId");
  if (!file_id) return std::move(file_id).take_error();
  batch.file_id = std::move(*file_id);
  auto base_url = args.text("baseUrl");
  if (!base_url) return std::move(base_url).take_error();
  batch.base_url = std::move(*base_url);
  auto auth_header = args.text("authHeader");
  if (!auth_header) return std::move(auth_header).take_error();
  batch.auth_header = std::move(*auth_header);
  auto total_chunks = args.u32("totalChunks");
  if (!total_chunks) return std::move(total_chunks).take_error();
  batch.total_chunks = *total_chunks;
  auto expected_plain_size = args.optional_u64("expectedPlainSize");
  if (!expected_plain_size) return std::move(expected_plain_size).take_error();
  batch.expected_plain_size = *expected_plain_size;
  return digest_answer(stream_decrypt_batch(*call.app, std::move(batch)));
}

Result<Json> run_stream_decrypt_fetch_and_flush(CommandCall& call) {
  auto state = managed_state<StreamDecryptState>(call);
  if (!state) return std::move(state).take_error();
  ArgumentReader args(call.name, call.args);
  auto chunk_index = args.u32("chunkIndex");
  if (!chunk_index) return std::move(chunk_index).take_error();
  auto url = args.text("url");
  if (!url) return std::move(url).take_error();
  auto auth_header = args.text("authHeader");
  if (!auth_header) return std::move(auth_header).take_error();
  // Besides its arguments, the handler receives the app's stop token.
  return null_answer(stream_decrypt_fetch_and_flush(**state, *chunk_index, *url, *auth_header, call.app->stop_token()));
}

// kInPlace runs on the thread that called the dispatcher; kInTask runs in a task started with the
// app's spawn.
enum class Runs { kInPlace, kInTask };

// One routing entry: the name the page calls, where the command runs, and its handler.
struct Command {
  std::string_view name;
  Runs runs;
  Result<Json> (*run)(CommandCall&);
};

// Only the two commands that take a URL run in a task.
constexpr std::array<Command, 11> kCommands{{
    {"stream_save_open", Runs::kInPlace, run_stream_save_open},
    {"stream_save_write_chunk", Runs::kInPlace, run_stream_save_write_chunk},
    {"stream_save_end", Runs::kInPlace, run_stream_save_end},
    {"stream_decrypt_open", Runs::kInPlace, run_stream_decrypt_open},
    {"stream_decrypt_append_ciphertext", Runs::kInPlace, run_stream_decrypt_append_ciphertext},
    {"stream_decrypt_flush_chunk", Runs::kInPlace, run_stream_decrypt_flush_chunk},
    {"stream_decrypt_end", Runs::kInPlace, run_stream_decrypt_end},
    {"get_decrypt_output_dir", Runs::kInPlace, run_get_decrypt_output_dir},
    {"derive_key_pbkdf2", Runs::kInPlace, run_derive_key_pbkdf2},
    {"stream_decrypt_batch", Runs::kInTask, run_stream_decrypt_batch},
    {"stream_decrypt_fetch_and_flush", Runs::kInTask, run_stream_decrypt_fetch_and_flush},
}};

// A linear scan of the eleven entries; the first exact name match wins.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Runs the command and answers the call, exactly once. An exception that escapes a body (memory
// exhaustion, say) still answers, so the page never waits forever; a state lock held at the time
// has been poisoned by then.
void run_and_answer(const Command& command, CommandCall& call) {
  // Starts as a failure so that an exception of a type not derived from std::exception still gets
  // an answer with this generic text.
  Result<Json> answer = error("command " + call.name + " failed");
  try {
    answer = command.run(call);
  } catch (const std::exception& failure) {
    // The exception's message is appended, for example "command derive_key_pbkdf2 failed: "
    // followed by what().
    answer = error("command " + call.name + " failed: " + failure.what());
  } catch (...) {
  }
  if (answer) {
    call.responder->resolve(std::move(*answer));
  } else {
    // The rejection carries only the error text, as a JSON string.
    call.responder->reject(Json(std::move(answer).take_error().text));
  }
}

}  // namespace

bool command_dispatcher(shell::CommandCall& call) {
  const Command* command = find_command(call.name);
  // false tells the caller that this dispatcher does not know the name and that nothing has
  // answered the call.
  if (!command) return false;
  if (command->runs == Runs::kInPlace) {
    // Answered on this thread before the dispatcher returns.
    run_and_answer(*command, call);
    return true;
  }
  // The whole call moves into the task, which reads the arguments there.
  auto app = call.app;
  // The app handle is taken before the call is moved from; the shared pointer lets the task's
  // lambda be copied while every copy refers to one call.
  auto taken = std::make_shared<CommandCall>(std::move(call));
  // True is returned as soon as the task is handed over; the answer comes later from the task.
  app->spawn([command, taken] { run_and_answer(*command, *taken); });
  return true;
}

}  // namespace tessavane
