// tessavane-server: the transfer server that the Tessavane client talks to.

#include <curl/curl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "accounts/account_store.h"
#include "auth/password_hasher.h"
#include "auth/token_store.h"
#include "db/database.h"
#include "db/migrations.h"
#include "http/cors_policy.h"
#include "http/host_policy.h"
#include "http/http_server.h"
#include "http/http_service.h"
#include "http/listen_socket.h"
#include "http/mhd_daemon.h"
#include "mail/code_store.h"
#include "mail/mail_queue.h"
#include "mail/outbox_mailer.h"
#include "mail/smtp_mailer.h"
#include "routes/server_context.h"
#include "server_options.h"
#include "storage/chunk_store.h"
#include "support/folder_lock.h"
#include "transfers/transfer_store.h"
#include "transfers/unrecorded_expiry.h"

using namespace tessavane::server;

namespace {

// Prints the message on stderr with the program prefix and returns 1, so main can return it as the
// exit status.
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

// A password file wins over the environment; only its first line is taken, without the newline,
// and an unreadable file yields an empty password. With neither source the password is empty.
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

bool read_whole_file(const std::string& path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream text;
    text << file.rdbuf();
    out = text.str();
    // An empty file counts as a failure, so an empty certificate or key stops the start.
    return !out.empty();
}

bool is_loopback(const std::string& host) {
    // Any address starting with "127." counts; host names other than "localhost" and bracketed
    // forms do not.
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ParsedOptions parsed = parse_server_options(argc, argv);
    if (!parsed.options) return parsed.exit_code;
    const ServerOptions& options = *parsed.options;

    // SIGINT and SIGTERM are taken by the main thread (sigwait), so they are blocked
    // here before any other thread exists and inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writes to a closed socket then fail with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    if (sodium_init() < 0) return fail("libsodium could not start");
    // libcurl's global setup runs while only this thread exists; the umask gives files and folders
    // created later no group or other permissions.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::umask(077);

    std::string error;
    if (!make_private_folder(options.data_dir, error)) return fail(error);
    // Before anything in the folder is touched: a second server there would sweep chunks that
    // this one has answered for.
    FolderLock data_lock;
    if (!data_lock.acquire(options.data_dir, error)) return fail(error);
    const bool use_relay = !options.smtp_url.empty();
    // The outbox folder is needed only when no relay is configured.
    if (!use_relay && !make_private_folder(options.outbox_dir, error)) return fail(error);

    auto database = Database::open(options.data_dir / "tessavane.db", error);
    if (!database) return fail("cannot open the database: " + error);
    try {
        migrate(*database);
        // The transaction's result is the number of accounts still without a key; it is reported
        // below but does not stop the start.
        const std::size_t without_key = database->transaction(
            [](Database::Connection& c) { return account_store::fill_missing_keys(c); });
        if (without_key > 0) {
            std::cerr << "tessavane-server: " << without_key
                      << " account ids fold like an older one; they keep working, and no new look-alike is taken"
                      << std::endl;
        }
    } catch (const std::exception& e) {
        // migrate and the key fill report failures by exception; either one ends the start with
        // exit status 1.
        return fail(std::string("cannot prepare the database: ") + e.what());
    }

    ChunkStore chunks(options.data_dir / "chunks");
    if (!chunks.prepare(error)) return fail("cannot prepare the chunk folder: " + error);
    // Chunk files that no transfer records are swept once here, under the data lock and before any
    // request is served.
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
    PasswordHasher passwords(options.hashing);
    RateLimiter rates(options.accounts.window_seconds);
    // The queue keeps using *mailer, which is declared earlier and so outlives it; the queue is
    // also reset explicitly before the database at the end.
    auto mail_queue = std::make_unique<MailQueue>(*mailer, options.mail_queue, options.code_ttl_seconds);
    ServerContext ctx{*database, tokens, codes,  failures,          passwords,       rates,
                      *mail_queue, chunks, options.smtp_from, options.uploads, options.accounts};
    auto expiry = std::make_unique<UnrecordedExpiry>(*database, chunks, options.uploads.unrecorded_lifetime_seconds);
    CorsPolicy cors(options.allowed_origins);

    const bool use_tls = !options.tls_cert.empty();
    std::string tls_cert;
    std::string tls_key;
    // TLS is switched on by a certificate path alone; the key is read only then, and failing to
    // load either one ends the start.
    if (use_tls && (!read_whole_file(options.tls_cert, tls_cert) || !read_whole_file(options.tls_key, tls_key))) {
        return fail("cannot load the TLS certificate or key");
    }

    ListenSocket listener;
    if (!open_listen_socket(options.host, options.port, listener, error)) {
        return fail("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + error);
    }
    // The printed URL uses the port the listener reports, not the requested one.
    const int port = listener.port;
    // Only a warning: the server still starts on plain HTTP.
    if (!is_loopback(options.host) && !use_tls) {
        std::cerr << "tessavane-server: warning: plain HTTP on a non-loopback address; give --tls-cert and --tls-key"
                  << std::endl;
    }

    HttpServer server;
    configure_http_service(server, ctx, cors, !options.quiet);
    const HostPolicy hosts(served_host_names(options.host, options.server_names));
    HttpLimits limits;
    limits.worker_threads = options.threads;
    limits.max_connections = static_cast<unsigned>(options.max_connections);
    limits.max_connections_per_address = static_cast<unsigned>(options.max_connections_per_address);
    limits.header_timeout_seconds = static_cast<int>(options.header_timeout_seconds);
    limits.idle_timeout_seconds = static_cast<int>(options.idle_timeout_seconds);
    limits.body_min_bytes_per_second = static_cast<std::size_t>(options.body_min_rate);
    limits.body_rate_window_seconds = static_cast<int>(options.body_rate_window_seconds);
    MhdDaemon daemon(server, hosts, limits, !options.quiet);
    // If the daemon does not start, the listening descriptor is closed here before exiting.
    if (!daemon.start(listener.fd, tls_cert, tls_key, error)) {
        ::close(listener.fd);
        return fail(error);
    }

    const std::string host_text = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    const std::string url = std::string(use_tls ? "https" : "http") + "://" + host_text + ":" + std::to_string(port);
    const std::string mail_text =
        use_relay ? "mail relay: " + relay_for_display(options.smtp_url) : "mail outbox: " + options.outbox_dir.string();
    std::cout << "tessavane-server listening on " << url << " (" << mail_text << ")" << std::endl;

    int signal_number = 0;
    // Blocks until SIGINT or SIGTERM arrives; the mask set at the start keeps them from
    // interrupting any thread.
    sigwait(&stop_signals, &signal_number);
    // The daemon stops first, so no request touches the stores while they are taken down below.
    daemon.stop();

    std::cerr << "tessavane-server: stopped" << std::endl;
    // The expiry is destroyed before the database and chunk store it was given, and the mail queue
    // drains and is destroyed while the mailer it uses still exists.
    expiry.reset();
    mail_queue->finish(std::chrono::seconds(options.stop_mail_seconds));  // the mails already asked for go out
    mail_queue.reset();
    database.reset();
    // libcurl's global cleanup comes only after the last delivery through the queue has ended.
    curl_global_cleanup();
    return 0;
}
