/*
 * Sets up the shell with its plugins, the two streaming states and the command dispatcher, then
 * builds the application context on a separate thread and hands builder and context to the
 * backend's run. The context thread passes its result back through a job record on the caller's
 * stack, which the caller reads only after the join.
 */
#include "app/run_app.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>

#include "bridge/command_dispatcher.h"
#include "commands/stream_decrypt_state.h"
#include "commands/stream_write_state.h"
#include "support/fatal.h"

namespace tessavane {
namespace {

// 8 MiB, that is 8,388,608 bytes, set as the context thread's stack size.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextThreadJob {
  assets::AssetTable table;
  const ContextBuilder* build_context;
  // Stays empty if the thread never stores a result, which the caller treats as a failure.
  std::optional<Result<AppContext>> result;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextThreadJob*>(arg);
  pthread_setname_np(pthread_self(), "app-context");
  job->result.emplace(context_thread_body(job->table, *job->build_context));
  if (!job->result->ok()) {
    // The error's own text is printed here, because the caller reports only a generic message.
    std::fprintf(stderr, "%s\n", job->result->error().text.c_str());
    std::fflush(stderr);
  }
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
AppContext build_context_on_own_thread(assets::AssetTable table, const ContextBuilder& build_context) {
  ContextThreadJob job{table, &build_context, std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  // pthread_create returns its error number instead of setting errno, so rc itself goes to
  // strerror.
  int rc = pthread_create(&thread, &attr, &context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_join(thread, nullptr);

  if (!job.result || !job.result->ok()) {
    fatal("error while running the application: the generated application context failed during its creation");
  }
  return std::move(*job.result).value();
}

}  // namespace

Result<AppContext> context_thread_body(assets::AssetTable table, const ContextBuilder& build_context) {
  return build_context(table);
}

void run_app(shell::ShellBackend& backend, assets::AssetTable table, const ContextBuilder& build_context) {
  shell::ShellBuilder builder;
  builder.plugin(shell::Plugin::kFs)
      .plugin(shell::Plugin::kDialog)
      .plugin(shell::Plugin::kShell)
      .manage(std::make_unique<StreamWriteState>())
      .manage(std::make_unique<StreamDecryptState>())
      .invoke_handler(&command_dispatcher);

  // Runs after the builder is set up and blocks until the context exists or the process has ended.
  AppContext context = build_context_on_own_thread(table, build_context);

  if (auto status = backend.run(std::move(builder), std::move(context)); !status) {
    fatal("error while running the application: " + status.error().text);
  }
}

}  // namespace tessavane
