#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tessavane::server {

// Sockets of requests refused before their body was read. The answer is followed by the end
// of the stream, and what the client still sends is read and dropped for a short while, so
// that a client that writes its whole body before it reads sees the answer instead of a reset
// (closing a socket with unread bytes resets it). Bounded in time, bytes and sockets.
class LingeringClose {
public:
    LingeringClose();
    ~LingeringClose();
    LingeringClose(const LingeringClose&) = delete;
    LingeringClose& operator=(const LingeringClose&) = delete;

    // Takes a duplicate of the socket's descriptor and closes it once the client is done or
    // its time is up; closes it at once when too many are lingering already.
    void take(int fd);

private:
    struct Lingering {
        std::chrono::steady_clock::time_point until;
        std::uint64_t dropped = 0;
    };

    void run();
    void drop(int fd);

    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::mutex mutex_;
    std::unordered_map<int, Lingering> sockets_;
    std::thread thread_;
};

}  // namespace tessavane::server
