#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/api_client.h"
#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {

// One server for all tests of a suite, with the mail resend interval off so that a flow can
// ask for several codes at once, and room for the wrong passwords and codes that the suite
// tries on purpose and for the accounts and mails it asks for; the interval and the limits
// are tested on servers of their own.
class ServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--code-resend-interval", "0", "--failed-tries-per-account", "1000", "--failed-tries-per-account-all-addresses",
            "100000", "--failed-tries-per-address", "100000", "--registrations-per-address", "100000",
            "--code-mails-per-address", "100000", "--code-mails-per-destination", "100000"});
    }
    static void TearDownTestSuite() { shared_.reset(); }

    static ServerProcess& server() { return *shared_; }
    TestUser new_user(bool with_email = false) { return create_user(api, server().outbox_dir(), with_email); }
    std::string code_for(const std::string& address) {
        return read_mailed_code(server().outbox_dir(), address).value_or("no-code");
    }

    Api api{server().port()};

private:
    static inline std::unique_ptr<ServerProcess> shared_;
};

}  // namespace tessavane::server_tests
