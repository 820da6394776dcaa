#pragma once
// A channel of fixed capacity with many senders and one receiver, delivering in the order of
// sending. A send waits while the channel is full and fails once the receiver is gone; a receive
// waits for the next value and reports closure once every sender is gone and nothing is queued.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tessavane::download {

template <class T>
class BoundedChannel {
  struct Shared {
    explicit Shared(std::size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<T> queue;
    std::size_t capacity;
    std::size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender(const Sender& other) : shared_(other.shared_) { attach(); }
    Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() { detach(); }

    // False when the receiver is gone; the value is then dropped.
    bool send(T value) {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->not_full.wait(lock, [&] {
        return !shared_->receiver_alive || shared_->queue.size() < shared_->capacity;
      });
      if (!shared_->receiver_alive) return false;
      shared_->queue.push_back(std::move(value));
      shared_->not_empty.notify_one();
      return true;
    }

    // Drops this sending end now rather than at destruction.
    void close() {
      detach();
      shared_.reset();
    }

   private:
    friend class BoundedChannel;
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { attach(); }
    void attach() {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      ++shared_->senders;
    }
    void detach() {
      if (!shared_) return;
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (--shared_->senders == 0) shared_->not_empty.notify_all();
    }
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    // Closes the channel: waiting and later sends fail, and queued values are dropped.
    ~Receiver() {
      if (!shared_) return;
      std::deque<T> dropped;
      {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->receiver_alive = false;
        dropped.swap(shared_->queue);
      }
      shared_->not_full.notify_all();
    }

    // The next value, or none once every sender is gone and the queue is empty.
    std::optional<T> receive() {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->not_empty.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
      if (shared_->queue.empty()) return std::nullopt;
      T value = std::move(shared_->queue.front());
      shared_->queue.pop_front();
      shared_->not_full.notify_one();
      return value;
    }

   private:
    friend class BoundedChannel;
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
  };

  // A new channel's two ends.
  static std::pair<Sender, Receiver> open(std::size_t capacity) {
    auto shared = std::make_shared<Shared>(capacity);
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace tessavane::download
