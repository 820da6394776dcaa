#include "runtime/task_runtime.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tessavane::runtime {

struct TaskRuntime::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> workers;
  std::size_t idle = 0;
  bool stopping = false;
};

TaskRuntime::TaskRuntime() : shared_(std::make_shared<Shared>()) {}

TaskRuntime::~TaskRuntime() {
  request_stop();
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
  // A task that is still running may spawn more work; keep joining until no worker is left.
  while (!shared_->workers.empty()) {
    std::vector<std::thread> workers = std::exchange(shared_->workers, {});
    lock.unlock();
    for (auto& worker : workers) {
      if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
      } else {
        worker.join();
      }
    }
    lock.lock();
  }
}

void TaskRuntime::spawn(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->queue.push_back(std::move(task));
  if (shared_->idle >= shared_->queue.size()) {
    shared_->wake.notify_one();
  } else {
    shared_->workers.emplace_back([shared = shared_] { worker_loop(shared); });
  }
}

void TaskRuntime::worker_loop(const std::shared_ptr<Shared>& shared) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    ++shared->idle;
    shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    --shared->idle;
    // Queued work still runs at shutdown so that every call gets its answer.
    if (shared->queue.empty()) return;
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release what the task captured before taking the lock again
    lock.lock();
  }
}

}  // namespace tessavane::runtime
