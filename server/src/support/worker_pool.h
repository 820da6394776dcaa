#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessavane::server {

// A fixed set of threads that run submitted jobs in arrival order. Handlers that wait on the
// disk, the database, password hashing or a mail relay run here, never on the threads that
// move the bytes of every connection.
class WorkerPool {
public:
    // Threads with a positive `niceness` run below the others of the process, so that long
    // jobs on them give the processor to everything else first.
    explicit WorkerPool(std::size_t threads, int niceness = 0);
    ~WorkerPool();  // runs the jobs already submitted, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);

private:
    void run(int niceness);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tessavane::server
