#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "auth/account_limits.h"
#include "auth/failure_limiter.h"
#include "auth/password_hasher.h"
#include "mail/mail_queue.h"
#include "transfers/upload_limits.h"

namespace tessavane::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;  // 0: any free port (the start line names the one taken)
    std::filesystem::path data_dir;
    std::filesystem::path outbox_dir;  // empty: <data_dir>/outbox
    std::string tls_cert;
    std::string tls_key;
    std::vector<std::string> allowed_origins{"tessavane://localhost"};
    std::vector<std::string> server_names;  // Host names served besides the listen address
    // Limits of the HTTP layer (see http/mhd_daemon.h).
    std::int64_t max_connections = 1024;
    std::int64_t max_connections_per_address = 64;
    std::int64_t header_timeout_seconds = 10;
    std::int64_t idle_timeout_seconds = 30;
    std::int64_t body_min_rate = 16 * 1024;  // bytes a second
    std::int64_t body_rate_window_seconds = 20;
    std::string smtp_url;
    std::string smtp_from = "no-reply@tessavane.localhost";
    std::string smtp_user;
    std::string smtp_password_file;  // the password itself may also come from TESSAVANE_SMTP_PASSWORD
    bool smtp_require_tls = false;
    int threads = 32;
    std::int64_t stop_mail_seconds = 30;  // how long a stop goes on sending the mail already asked for
    bool quiet = false;
    // Waits that tests may shorten; the defaults are the real values.
    std::int64_t session_ttl_seconds = 12 * 3600;
    std::int64_t challenge_ttl_seconds = 10 * 60;
    std::int64_t code_ttl_seconds = 10 * 60;
    std::int64_t code_resend_seconds = 60;
    FailurePolicy failures;  // failed logins and wrong e-mail codes
    AccountLimits accounts;  // registrations, code mails, recent sign-in
    HashLimits hashing;
    UploadLimits uploads;
    MailQueueLimits mail_queue;
};

struct ParsedOptions {
    std::optional<ServerOptions> options;  // nothing when the process should end
    int exit_code = 0;                      // then: 0 after --help, 2 after a usage error
};

ParsedOptions parse_server_options(int argc, char** argv);

// $XDG_DATA_HOME/tessavane-server, else ~/.local/share/tessavane-server.
std::filesystem::path default_data_dir();

}  // namespace tessavane::server
