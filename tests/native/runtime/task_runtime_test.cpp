/*
 * Exercises TaskRuntime's scheduling and lifetime. Tasks that block on tasks they spawn must all
 * finish. Destroying the runtime must still run work spawned during shutdown. A task may destroy
 * the runtime from one of its own workers.
 */
#include "runtime/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace tessavane::runtime {
namespace {

TEST(TaskRuntime, TasksThatWaitForOtherTasksDoNotStarve) {
  TaskRuntime runtime;
  constexpr int kWaiters = 16;
  std::vector<std::future<int>> answers;
  for (int i = 0; i < kWaiters; ++i) {
    auto promise = std::make_shared<std::promise<int>>();
    answers.push_back(promise->get_future());
    // Each task blocks until a task it spawned has run: a fixed-size pool would deadlock here.
    runtime.spawn([&runtime, promise, i] {
      std::promise<int> inner;
      auto inner_done = inner.get_future();
      // inner is captured by reference, which holds because the outer task waits on inner_done
      // before its frame ends.
      runtime.spawn([&inner, i] { inner.set_value(i); });
      promise->set_value(inner_done.get());
    });
  }
  // Each answer must equal its index, proving that every inner task ran and fed the right outer
  // task.
  for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(answers[i].get(), i);
}

TEST(TaskRuntime, ShutdownRunsWorkSpawnedByRunningTasks) {
  std::atomic<int> ran{0};
  {
    TaskRuntime runtime;
    runtime.spawn([&] {
      ++ran;
      runtime.spawn([&] { ++ran; });
    });
  }
  // Leaving the scope destroys the runtime, which must run both the outer task and the one it
  // spawned before it finishes.
  EXPECT_EQ(ran.load(), 2);
}

TEST(TaskRuntime, ATaskMayHoldTheLastOwner) {
  auto runtime = std::make_shared<std::unique_ptr<TaskRuntime>>(std::make_unique<TaskRuntime>());
  std::promise<void> done;
  auto finished = done.get_future();
  TaskRuntime* raw = runtime->get();
  raw->spawn([runtime, &done]() mutable {
    runtime->reset();  // destroys the runtime from its own worker
    done.set_value();
  });
  // The reset inside the task is what destroys the TaskRuntime, whichever runs first. Dropping
  // this copy leaves the lambda as the only holder of the shared pointer.
  runtime.reset();
  // done is set only after the reset, so waiting here keeps the test alive until the worker has
  // finished destroying its own runtime.
  finished.get();
}

}  // namespace
}  // namespace tessavane::runtime
