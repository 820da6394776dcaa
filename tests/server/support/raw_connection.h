#pragma once

#include <string>

namespace tessavane::server_tests {

// A bare TCP connection to the server on loopback, for clients that no HTTP library would be:
// slow, oversized or cut off. Every wait is bounded.
class RawConnection {
public:
    // `from`: the loopback address to connect from (any of 127.0.0.0/8), so that tests can act
    // as several client addresses.
    RawConnection(int port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends all of `bytes`; false when the server has closed or refused them.
    bool send(const std::string& bytes);
    // What arrives within `wait_ms`, up to `max_bytes`.
    std::string receive(int wait_ms, std::size_t max_bytes = 4096);
    // Whether the server ends the connection (end of stream or reset) within `wait_ms`; data
    // that arrives before the end is read and dropped.
    bool closed_within(int wait_ms);

private:
    int fd_ = -1;
};

}  // namespace tessavane::server_tests
