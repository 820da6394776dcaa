#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessavane::server_tests {

// A mail relay on a free loopback port that accepts every message without TLS or login and
// keeps what it received: just enough SMTP for a client to deliver.
class FakeSmtpRelay {
public:
    struct Mail {
        std::string from;
        std::vector<std::string> recipients;
        std::string data;
    };

    enum class Mode {
        answers,
        // Answers up to DATA, then says nothing more (not to the final dot, not to QUIT) until
        // the client goes away; keeps no message.
        stalls_after_data,
    };

    // `per_message`: how long the relay takes over each message before it answers for it.
    explicit FakeSmtpRelay(std::chrono::milliseconds per_message = std::chrono::milliseconds(0),
                           Mode mode = Mode::answers);
    ~FakeSmtpRelay();

    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
    // Waits a little for `count` messages and gives all received so far.
    std::vector<Mail> mails(std::size_t count);

private:
    void serve();
    void converse(int client);
    void keep_silent(int client);

    int listener_ = -1;
    int port_ = 0;
    std::chrono::milliseconds per_message_;
    Mode mode_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Mail> mails_;
};

// A relay on a free loopback port that takes connections and never says a word, so that the first
// mail sent to it stays in delivery and everything after it waits in the sender's queue.
class SilentRelay {
public:
    SilentRelay();
    ~SilentRelay();

    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
};

}  // namespace tessavane::server_tests
