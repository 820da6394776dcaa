// The outbox that people and the end-to-end tests read codes from.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

// Reads the whole file into a string through its stream buffer.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(MailOutbox, OneSortableFilePerMessageAndNoCodeInAnswersOrLogs) {
    // A zero resend interval lets three codes go out back to back; request logging is on so that
    // the log checked below has content.
    ServerProcess server({"--code-resend-interval", "0"}, /*log_requests=*/true);
    Api api(server.port());
    const std::vector<std::string> addresses = {unique_email("first"), unique_email("second"), unique_email("third")};
    std::vector<std::string> answers;
    for (const auto& address : addresses) {
        const auto answer = api.post_json("/api/auth/send-code", {{"email", address}});
        ASSERT_EQ(answer.status, 200);
        answers.push_back(answer.body);
    }

    // The mails leave after the answers.
    const auto mails_written = [&server] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(server.outbox_dir())) {
            count += entry.path().extension() == ".eml";
        }
        return count;
    };
    // The wait is at most 150 × 20 ms = 3 s.
    for (int tries = 0; tries < 150 && mails_written() < addresses.size(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::filesystem::path> mails;
    // Every entry is collected, not only ".eml" files, so a leftover temporary file makes the
    // count check fail.
    for (const auto& entry : std::filesystem::directory_iterator(server.outbox_dir())) mails.push_back(entry.path());
    ASSERT_EQ(mails.size(), addresses.size()) << "one file per message, and no temporary file left";
    std::sort(mails.begin(), mails.end());

    // The name is a UTC timestamp down to microseconds, a six-digit number and the purpose; with
    // fixed widths, name order is time order.
    const std::regex name(R"(\d{8}T\d{6}\.\d{6}Z-\d{6}-register\.eml)");
    const std::string log = read_all(server.log_path());
    for (std::size_t i = 0; i < mails.size(); ++i) {
        EXPECT_TRUE(std::regex_match(mails[i].filename().string(), name)) << mails[i];
        struct stat info {};
        ASSERT_EQ(stat(mails[i].c_str(), &info), 0);
        // The 0777 mask drops the file-type bits so that only the permission bits are compared.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "a mail holds a code: owner only";

        // Sorted by name is sorted by sending.
        const std::string text = read_all(mails[i]);
        // The leading "\n" and trailing "\r\n" anchor each header to a whole line, so a match
        // cannot come from inside another line.
        EXPECT_NE(text.find("\nto: " + addresses[i] + "\r\n"), std::string::npos);
        EXPECT_NE(text.find("\npurpose: register\r\n"), std::string::npos);
        std::smatch code;
        ASSERT_TRUE(std::regex_search(text, code, std::regex("\ncode: (\\d{6})\r\n")));

        // The code must appear in none of the three answers, not only in the answer to its own
        // request.
        for (const auto& answer : answers) EXPECT_EQ(answer.find(code[1].str()), std::string::npos);
        EXPECT_EQ(log.find(code[1].str()), std::string::npos) << "a code reached the log";
    }
    EXPECT_NE(log.find("POST /api/auth/send-code 200"), std::string::npos) << "the request log is on";
}

}  // namespace
}  // namespace tessavane::server_tests
