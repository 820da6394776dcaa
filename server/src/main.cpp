// tessavane-server: the transfer server that the Tessavane client talks to.

#include <curl/curl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "auth/password_hasher.h"
#include "auth/token_store.h"
#include "db/database.h"
#include "db/migrations.h"
#include "http/cors_policy.h"
#include "http/http_service.h"
#include "mail/code_store.h"
#include "mail/outbox_mailer.h"
#include "mail/smtp_mailer.h"
#include "routes/server_context.h"
#include "server_options.h"
#include "storage/chunk_store.h"
#include "transfers/transfer_store.h"
#include "transfers/unrecorded_expiry.h"

using namespace tessavane::server;

namespace {

int fail(const std::string& message) {
    std::cerr << "tessavane-server: " << message << std::endl;
    return 1;
}

// Folders that hold account data are private to the user who runs the server.
bool make_private_folder(const std::filesystem::path& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    }
    ::chmod(folder.c_str(), 0700);
    return true;
}

std::string smtp_password(const ServerOptions& options) {
    if (!options.smtp_password_file.empty()) {
        std::ifstream file(options.smtp_password_file);
        std::string line;
        std::getline(file, line);
        return line;
    }
    const char* from_environment = std::getenv("TESSAVANE_SMTP_PASSWORD");
    return from_environment ? from_environment : "";
}

// The relay's address for the start line, without any user or password in it.
std::string relay_for_display(const std::string& url) {
    const auto scheme_end = url.find("://");
    const auto at = url.find('@');
    if (scheme_end == std::string::npos || at == std::string::npos || at < scheme_end) return url;
    return url.substr(0, scheme_end + 3) + url.substr(at + 1);
}

bool is_loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ParsedOptions parsed = parse_server_options(argc, argv);
    if (!parsed.options) return parsed.exit_code;
    const ServerOptions& options = *parsed.options;

    // SIGINT and SIGTERM are taken by a thread of their own (sigwait), so they are blocked
    // here before any other thread exists and inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (sodium_init() < 0) return fail("libsodium could not start");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::umask(077);

    std::string error;
    if (!make_private_folder(options.data_dir, error)) return fail(error);
    const bool use_relay = !options.smtp_url.empty();
    if (!use_relay && !make_private_folder(options.outbox_dir, error)) return fail(error);

    auto database = Database::open(options.data_dir / "tessavane.db", error);
    if (!database) return fail("cannot open the database: " + error);
    try {
        migrate(*database);
    } catch (const std::exception& e) {
        return fail(std::string("cannot prepare the database: ") + e.what());
    }

    ChunkStore chunks(options.data_dir / "chunks");
    if (!chunks.prepare(error)) return fail("cannot prepare the chunk folder: " + error);
    database->read([&chunks](Database::Connection& c) {
        return chunks.sweep_unrecorded(
            [&c](const std::string& blob_name) { return transfer_store::is_recorded_blob(c, blob_name); });
    });

    std::unique_ptr<Mailer> mailer;
    if (use_relay) {
        mailer = std::make_unique<SmtpMailer>(
            SmtpSettings{options.smtp_url, options.smtp_user, smtp_password(options), options.smtp_require_tls});
    } else {
        mailer = std::make_unique<OutboxMailer>(options.outbox_dir);
    }

    TokenStore tokens(TokenLifetimes{options.session_ttl_seconds, options.challenge_ttl_seconds});
    CodeStore codes(CodePolicy{options.code_ttl_seconds, options.code_resend_seconds, 5});
    FailureLimiter failures(options.failures);
    PasswordHasher passwords;
    ServerContext ctx{*database, tokens, codes, failures, passwords, *mailer, chunks, options.smtp_from,
                      options.uploads};
    auto expiry = std::make_unique<UnrecordedExpiry>(*database, chunks, options.uploads.unrecorded_lifetime_seconds);
    CorsPolicy cors(options.allowed_origins);

    const bool use_tls = !options.tls_cert.empty();
    std::unique_ptr<httplib::Server> server;
    if (use_tls) {
        auto tls_server = std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
        if (!tls_server->is_valid()) return fail("cannot load the TLS certificate or key");
        server = std::move(tls_server);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    configure_http_service(*server, ctx, cors, options.threads, !options.quiet);

    int port = options.port;
    if (port == 0) {
        port = server->bind_to_any_port(options.host);
        if (port < 0) return fail("cannot listen on " + options.host);
    } else if (!server->bind_to_port(options.host, port)) {
        return fail("cannot listen on " + options.host + ":" + std::to_string(port));
    }
    if (!is_loopback(options.host) && !use_tls) {
        std::cerr << "tessavane-server: warning: plain HTTP on a non-loopback address; give --tls-cert and --tls-key"
                  << std::endl;
    }

    const std::string host_text = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    const std::string url = std::string(use_tls ? "https" : "http") + "://" + host_text + ":" + std::to_string(port);
    const std::string mail_text =
        use_relay ? "mail relay: " + relay_for_display(options.smtp_url) : "mail outbox: " + options.outbox_dir.string();
    std::cout << "tessavane-server listening on " << url << " (" << mail_text << ")" << std::endl;

    std::thread signal_waiter([&server, &stop_signals] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        server->stop();
    });

    const bool served = server->listen_after_bind();
    // When listening ended on its own, wake the signal thread so it can be joined.
    pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();

    std::cerr << "tessavane-server: stopped" << std::endl;
    server.reset();
    expiry.reset();
    database.reset();
    curl_global_cleanup();
    return served ? 0 : 1;
}
