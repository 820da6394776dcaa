/*
 * Keeps refused sockets open for a short while, on one background thread that reads and discards
 * what clients still send and then closes them. take() registers a descriptor in an epoll set and
 * a map under a mutex. run() waits on the set, drains ready sockets through drop(), and closes
 * those whose two-second deadline has passed. The destructor wakes run() through an eventfd, joins
 * it, and closes whatever is still held.
 */
#include "http/lingering_close.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tessavane::server {

namespace {

constexpr auto kLinger = std::chrono::seconds(2);
// Per socket: once more than 8 MiB has been read, the socket is closed even while the client is
// still sending.
constexpr std::uint64_t kMostDroppedBytes = 8 * 1024 * 1024;
constexpr std::size_t kMostSockets = 1024;

}  // namespace

LingeringClose::LingeringClose() {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_fd_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event);
    thread_ = std::thread([this] { run(); });
}

LingeringClose::~LingeringClose() {
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
    // The thread is joined before the remaining sockets are closed, so run() can no longer touch
    // sockets_ while they are.
    thread_.join();
    for (const auto& [fd, lingering] : sockets_) ::close(fd);
    ::close(wake_fd_);
    ::close(epoll_fd_);
}

void LingeringClose::take(int fd) {
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::shutdown(fd, SHUT_WR);  // the answer is complete: the client sees the end after it
    // A socket beyond the 1024 already lingering, or one epoll will not take, is closed at once
    // and never enters the map.
    if (sockets_.size() >= kMostSockets || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        return;
    }
    sockets_[fd] = Lingering{std::chrono::steady_clock::now() + kLinger, 0};
}

// Reads what has arrived; the socket is closed at its end, past its byte budget, or on error.
void LingeringClose::drop(int fd) {
    const auto found = sockets_.find(fd);
    if (found == sockets_.end()) return;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Reading goes on while the running total stays within the budget; the read that passes
        // it, a return of 0 (the client's end) or any other error falls through to the close.
        if (n > 0 && (found->second.dropped += static_cast<std::uint64_t>(n)) <= kMostDroppedBytes) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);  // also leaves the epoll set
    sockets_.erase(found);
}

void LingeringClose::run() {
    epoll_event events[64];
    for (;;) {
        // The 100 ms timeout lets deadlines expire even when no socket is ready.
        const int ready = ::epoll_wait(epoll_fd_, events, 64, 100);
        std::lock_guard lock(mutex_);
        for (int i = 0; i < ready; ++i) {
            // The wake eventfd ends the loop at once, leaving the sockets still held to the
            // destructor.
            if (events[i].data.fd == wake_fd_) return;
            drop(events[i].data.fd);
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto it = sockets_.begin(); it != sockets_.end();) {
            if (now < it->second.until) {
                ++it;
                continue;
            }
            ::close(it->first);
            it = sockets_.erase(it);
        }
    }
}

}  // namespace tessavane::server
