// A stop ends the process cleanly while clients are connected, and the code mails that were
// answered before it still go out, within the time the stop gives them.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_smtp_relay.h"
#include "support/raw_connection.h"
#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

const std::vector<std::string> kRoomForCodes = {"--code-resend-interval", "0", "--code-mails-per-address", "1000",
                                                "--code-mails-per-destination", "1000"};

std::string exit_text(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

std::string whole_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The inode of the socket that listens on the loopback port, from /proc/net/tcp; empty when none.
std::string listening_socket_inode(int port) {
    std::ostringstream local;
    local << "0100007F:" << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << port;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (address == local.str() && state == "0A") return inode;
    }
    return {};
}

bool holds_socket(pid_t pid, const std::string& inode) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (std::filesystem::read_symlink(entry.path(), ec).string() == "socket:[" + inode + "]") return true;
    }
    return false;
}

// Clients that ask for their account again and again on one kept-alive connection each, until told to end.
class KeepAliveClients {
public:
    KeepAliveClients(int port, const std::string& token, int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, port, token] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_connection_timeout(1, 0);
                while (!done_) {
                    auto result = client.Get("/api/auth/me", {{"Authorization", "Bearer " + token}});
                    if (result && result->status == 200) ++answered_;
                }
            });
        }
    }
    ~KeepAliveClients() {
        done_ = true;
        for (auto& thread : threads_) thread.join();
    }

    // Waits, a few seconds at most, until the clients have had `count` answers between them.
    bool answered(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answered_ < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return answered_ >= count;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> answered_{0};
    std::vector<std::thread> threads_;
};

TEST(CleanStop, EndsWithStatusZeroWhileKeptAliveClientsAsk) {
    for (int round = 0; round < 4; ++round) {
        ServerProcess server;
        Api api(server.port());
        const TestUser user = create_user(api, server.outbox_dir());
        ASSERT_FALSE(user.token.empty());
        KeepAliveClients clients(server.port(), user.token, 2);
        ASSERT_TRUE(clients.answered(50)) << "round " << round;

        const int status = server.stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": " << exit_text(status);
    }
}

TEST(CleanStop, SendsTheAnsweredCodeMailsOrNamesThoseLeft) {
    struct Case {
        const char* wait_seconds;
        bool all_sent;
    };
    const Case cases[] = {{"30", true}, {"1", false}};
    for (const Case& c : cases) {
        FakeSmtpRelay relay(std::chrono::milliseconds(1000));
        std::vector<std::string> args = kRoomForCodes;
        args.insert(args.end(), {"--smtp-url", relay.url(), "--stop-mail-wait", c.wait_seconds});
        ServerProcess server(args);
        Api api(server.port());
        constexpr std::size_t kMails = 5;
        for (std::size_t i = 0; i < kMails; ++i) {
            ASSERT_EQ(api.post_json("/api/auth/send-code", {{"email", unique_email("stop")}}).status, 200);
        }

        const int status = server.stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << exit_text(status);
        const std::size_t sent = relay.mails(c.all_sent ? kMails : 0).size();
        const std::string log = whole_file(server.log_path());
        const std::size_t named = count_of(log, "a register mail was not sent before the stop");
        if (c.all_sent) {
            EXPECT_EQ(sent, kMails) << log;
        } else {
            EXPECT_GT(named, 0u) << log;
        }
        EXPECT_EQ(sent + named, kMails) << "wait " << c.wait_seconds << "\n" << log;
        EXPECT_FALSE(std::regex_search(log, std::regex("\\d{6}"))) << "a code in the log:\n" << log;
    }
}

// A relay that takes a message and never answers for it holds the stop no longer than its
// wait for mail: the delivery under way is cut at the end of it, and no answer (not even to
// QUIT) is waited for past it.
TEST(CleanStop, KeepsItsWaitForMailWhenTheRelayStallsAfterData) {
    FakeSmtpRelay relay(std::chrono::milliseconds(0), FakeSmtpRelay::Mode::stalls_after_data);
    std::vector<std::string> args = kRoomForCodes;
    args.insert(args.end(), {"--smtp-url", relay.url(), "--stop-mail-wait", "1"});
    ServerProcess server(args);
    Api api(server.port());
    constexpr std::size_t kMails = 3;
    for (std::size_t i = 0; i < kMails; ++i) {
        ASSERT_EQ(api.post_json("/api/auth/send-code", {{"email", unique_email("stall")}}).status, 200);
    }

    const auto began = std::chrono::steady_clock::now();
    server.signal(SIGTERM);
    const auto status = server.wait_for_exit(std::chrono::seconds(40));  // before the fix: about 150 s
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(status.has_value()) << "the stop took more than 40 s";
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << exit_text(*status);
    const std::string log = whole_file(server.log_path());
    // The one under way "was not delivered", the others "not sent before the stop".
    EXPECT_EQ(count_of(log, "a register mail was not"), kMails) << log;
    EXPECT_FALSE(std::regex_search(log, std::regex("\\d{6}"))) << "a code in the log:\n" << log;
}

// While a stop lets a request finish, a new connection is refused at once, yet the process
// keeps the listening socket open until the library's threads are gone.
TEST(CleanStop, RefusesNewConnectionsButHoldsTheListeningSocketDuringTheGrace) {
    ServerProcess server;
    const std::string inode = listening_socket_inode(server.port());
    ASSERT_FALSE(inode.empty());
    ASSERT_TRUE(holds_socket(server.pid(), inode));
    {
        RawConnection held(server.port());
        // The interim answer comes once the request has begun, so the stop has it to wait for.
        ASSERT_TRUE(held.send("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Expect: 100-continue\r\nContent-Length: 100\r\n\r\n"));
        ASSERT_NE(held.receive(5000, 25).find("100 Continue"), std::string::npos);
        server.signal(SIGTERM);
        bool refused = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!refused && std::chrono::steady_clock::now() < deadline) {
            refused = !RawConnection(server.port()).connected();
            if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(refused) << "a new connection was still taken during the grace";
        EXPECT_TRUE(holds_socket(server.pid(), inode)) << "the listening socket was closed while the library ran";
        EXPECT_TRUE(server.alive()) << "the stop did not wait for the request in flight";
    }  // the request ends with its connection

    const auto status = server.wait_for_exit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << exit_text(*status);
}

}  // namespace
}  // namespace tessavane::server_tests
