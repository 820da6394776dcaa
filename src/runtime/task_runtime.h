#pragma once
// The async runtime behind the shell: runs tasks on worker threads. A task that waits for other
// tasks never starves them, because a task never waits for a free worker: when every worker is
// busy, a new one starts. Idle workers are kept for reuse.

#include <functional>
#include <memory>
#include <stop_token>

namespace tessavane::runtime {

class TaskRuntime {
 public:
  TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  // Runs the queued tasks to their end and waits for them. It may be called from one of the
  // runtime's own tasks (when that task held the last owner); that worker then ends on its own.
  ~TaskRuntime();

  void spawn(std::function<void()> task);

  // Asks every task to give up its long work (the application is ending); tasks see it through
  // stop_token(). The destructor asks too.
  void request_stop() { stop_.request_stop(); }
  std::stop_token stop_token() const { return stop_.get_token(); }

 private:
  struct Shared;
  static void worker_loop(const std::shared_ptr<Shared>& shared);
  // Workers hold the shared part too, so a worker that outlives the runtime object stays valid.
  std::shared_ptr<Shared> shared_;
  std::stop_source stop_;
};

}  // namespace tessavane::runtime
