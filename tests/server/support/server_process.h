#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessavane::server_tests {

// A temporary folder that is removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The real tessavane-server executable, started on a free loopback port with its own data
// folder. The port is read from the start line that the server prints.
class ServerProcess {
public:
    // `log_requests` keeps the request log (standard error goes to log_path() either way).
    explicit ServerProcess(std::vector<std::string> extra_args = {}, bool log_requests = false);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& start_line() const { return start_line_; }
    std::filesystem::path data_dir() const { return data_.path() / "data"; }
    std::filesystem::path outbox_dir() const { return data_dir() / "outbox"; }
    std::filesystem::path log_path() const { return data_.path() / "server.log"; }

    // Whether the process is still running.
    bool alive();
    // Sends the signal and waits for the process to end; gives its wait status.
    int stop(int signal_number);
    // Sends the signal and returns at once.
    void signal(int signal_number);
    // Waits at most `limit` for the process to end; gives its wait status, or nothing while it
    // still runs (it is killed with this object).
    std::optional<int> wait_for_exit(std::chrono::seconds limit);
    // Starts the server again on the same data folder (a new port).
    void restart();

private:
    void start();

    TempDir data_;
    std::vector<std::string> extra_args_;
    bool log_requests_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string start_line_;
};

}  // namespace tessavane::server_tests
