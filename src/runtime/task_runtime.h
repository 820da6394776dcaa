#pragma once
// The async runtime behind the shell: runs tasks on worker threads. A task that waits for other
// tasks never starves them, because a task never waits for a free worker: when every worker is
// busy, a new one starts. Idle workers are kept for reuse.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessavane::runtime {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  // Waits for running tasks to end.
  ~TaskRuntime();

  void spawn(std::function<void()> task);

 private:
  void worker_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tessavane::runtime
