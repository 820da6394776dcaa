/*
 * A loopback SMTP relay for tests, which speaks just enough of the protocol to take mail and
 * record it. The constructor binds a port the system picks and starts one thread that accepts
 * connections and holds one conversation at a time. After each message's data, the relay waits
 * `per_message_`, stores the mail under `mutex_` and only then replies. In `stalls_after_data`
 * mode it reads the data and never answers. mails() polls that store until enough messages arrive
 * or 3 s pass. SilentRelay only listens and never accepts.
 */
#include "support/fake_smtp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace tessavane::server_tests {

namespace {

// A socket listening on 127.0.0.1 at a port the system picks, which goes to `port`.
int listen_on_loopback(int& port) {
    // SOCK_CLOEXEC closes the socket across exec, so a program started later does not inherit it.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port lets bind pick one, and getsockname reads it back. A failed socket call
    // stops the check before bind.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) close(listener);
        throw std::runtime_error("a fake relay cannot listen");
    }
    port = ntohs(address.sin_port);
    return listener;
}

void say(int fd, const std::string& line) { (void)!write(fd, line.data(), line.size()); }

// One CRLF-terminated line from the socket; nothing when the peer went away.
std::optional<std::string> read_line(int fd, std::string& pending) {
    while (pending.find("\r\n") == std::string::npos) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = pending.find("\r\n");
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 2);
    return line;
}

}  // namespace

FakeSmtpRelay::FakeSmtpRelay(std::chrono::milliseconds per_message, Mode mode)
    : per_message_(per_message), mode_(mode) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

FakeSmtpRelay::~FakeSmtpRelay() {
    // `ending_` is set first, so keep_silent leaves its loop. The shutdown and close make poll in
    // serve report an error, so join returns.
    ending_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
}

void FakeSmtpRelay::serve() {
    for (;;) {
        pollfd fd{listener_, POLLIN, 0};
        // A 100 ms poll keeps the loop from blocking in accept after the listener is closed.
        if (poll(&fd, 1, 100) < 0 || (fd.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
        if (!(fd.revents & POLLIN)) continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        // One conversation at a time; later connections wait in the backlog of 16.
        converse(client);
        close(client);
    }
}

void FakeSmtpRelay::converse(int client) {
    std::string pending;
    Mail mail;
    say(client, "220 fake relay\r\n");
    for (auto next = read_line(client, pending); next; next = read_line(client, pending)) {
        const std::string& line = *next;
        // The first four characters choose the reply; any unknown command gets 250.
        const std::string verb = line.substr(0, 4);
        if (verb == "EHLO" || verb == "HELO") {
            say(client, "250 fake relay\r\n");
        } else if (verb == "MAIL") {
            mail.from = line;
            say(client, "250 ok\r\n");
        } else if (verb == "RCPT") {
            mail.recipients.push_back(line);
            say(client, "250 ok\r\n");
        } else if (verb == "DATA") {
            say(client, "354 go on\r\n");
            auto data = read_line(client, pending);
            for (; data && *data != "."; data = read_line(client, pending)) mail.data += *data + "\r\n";
            if (!data) return;
            // The message is neither recorded nor acknowledged, and the connection is held open.
            if (mode_ == Mode::stalls_after_data) return keep_silent(client);
            // The delay comes before the record and the 250, so a sender waits out the whole time.
            std::this_thread::sleep_for(per_message_);
            {
                std::lock_guard lock(mutex_);
                mails_.push_back(mail);
            }
            mail = Mail{};
            say(client, "250 queued\r\n");
        } else if (verb == "QUIT") {
            say(client, "221 bye\r\n");
            return;
        } else {
            say(client, "250 ok\r\n");
        }
    }
}

// Reads and discards input until the peer closes or the relay is destroyed.
void FakeSmtpRelay::keep_silent(int client) {
    while (!ending_) {
        pollfd fd{client, POLLIN, 0};
        if (poll(&fd, 1, 100) < 0) return;
        char buffer[4096];
        if (fd.revents != 0 && read(client, buffer, sizeof buffer) <= 0) return;
    }
}

// Returns a copy when `count` mails are in or after 3 s, whichever comes first, so callers must
// check the size.
std::vector<FakeSmtpRelay::Mail> FakeSmtpRelay::mails(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (mails_.size() >= count || std::chrono::steady_clock::now() > deadline) return mails_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Never accepts, so connections sit in the backlog with no greeting.
SilentRelay::SilentRelay() { listener_ = listen_on_loopback(port_); }

SilentRelay::~SilentRelay() { close(listener_); }

}  // namespace tessavane::server_tests
