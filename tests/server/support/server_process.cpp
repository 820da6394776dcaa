/*
 * Runs the server executable as a child process, reads its port from the first line it prints, and
 * keeps its pid until the child is reaped. The constructor and restart() both go through start().
 * stop, alive and wait_for_exit set pid_ to -1 once waitpid reports the child, which tells the
 * destructor and restart that nothing is left to kill. The TempDir holds the data folder and the
 * log across restarts and is removed with the object.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

// Declared here so that the child is spawned with the test process's environment.
extern char** environ;

namespace tessavane::server_tests {

TempDir::TempDir() {
    // mkdtemp fills in the XXXXXX in place, so it writes through the string's own buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessavane-server-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

ServerProcess::ServerProcess(std::vector<std::string> extra_args, bool log_requests)
    : extra_args_(std::move(extra_args)), log_requests_(log_requests) {
    start();
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) stop(SIGKILL);
}

void ServerProcess::start() {
    int out[2];
    // Both ends are close-on-exec, so the child keeps only the copy made into its standard output.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    // Port 0 lets the system pick a free port, which the start line then reports.
    std::vector<std::string> args = {TESSAVANE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--data-dir",
                                     data_dir().string()};
    if (!log_requests_) args.push_back("--quiet");
    args.insert(args.end(), extra_args_.begin(), extra_args_.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string log_file = log_path().string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read sees end of file once the child closes its output
    // or exits, instead of waiting out the whole deadline.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }

    // The start line names the URL; wait for it, but never for long.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        // Polls in 200 ms slices so that the 20 s deadline is checked even when nothing is
        // printed.
        if (poll(&fd, 1, 200) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    std::smatch match;
    static const std::regex url(R"(https?://127\.0\.0\.1:(\d+))");
    if (!std::regex_search(line, match, url)) {
        // Kills and reaps the child so that a failed start leaves no process behind.
        stop(SIGKILL);
        throw std::runtime_error("the server printed no start line: " + line);
    }
    start_line_ = line.substr(0, line.find('\n'));
    port_ = std::stoi(match[1]);
}

bool ServerProcess::alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int ServerProcess::stop(int signal_number) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal_number);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once the child is reaped, the pid is forgotten, so later calls return -1 instead of
    // signalling it again.
    pid_ = -1;
    return status;
}

void ServerProcess::signal(int signal_number) {
    // Does not reap the child; a later alive, stop or wait_for_exit does.
    if (pid_ > 0) kill(pid_, signal_number);
}

std::optional<int> ServerProcess::wait_for_exit(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        // A zero limit still checks once before giving up.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

void ServerProcess::restart() {
    if (pid_ > 0) stop(SIGKILL);
    start();
}

}  // namespace tessavane::server_tests
