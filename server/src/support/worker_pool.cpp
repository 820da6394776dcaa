/*
 * Runs queued jobs on a fixed set of threads. submit appends a job under the mutex and wakes one
 * thread, and each thread takes the front job and runs it outside the lock. The destructor sets
 * stopping_ and wakes every thread; threads keep draining until the queue is empty, then exit and
 * are joined.
 */
#include "support/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace tessavane::server {

WorkerPool::WorkerPool(std::size_t threads, int niceness) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, niceness] { run(niceness); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::run(int niceness) {
    // With a thread id from gettid, setpriority on Linux changes only this thread, not the whole
    // process.
    if (niceness != 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // The queue is empty here only when stopping_ is set, so every submitted job runs
            // before the threads exit.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs without the lock, so other threads can take jobs meanwhile.
        job();
    }
}

}  // namespace tessavane::server
