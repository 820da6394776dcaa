/*
 * Turns the command line into a ServerOptions, starting from the struct's defaults and a data
 * directory taken from the environment. Bare flags are handled first; every other flag takes the
 * next argument as its value and is matched in turn against a few special cases and then four
 * tables that bind a flag to a field and its allowed range. Any bad or unknown flag stops parsing
 * at once with a message on standard error and exit code 2, while --help prints kUsage and ends
 * with 0. Checks that span several flags, and the outbox default, run only after the whole line is
 * read.
 */
#include "server_options.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "codec/identifiers.h"

namespace tessavane::server {

namespace {

// The --help text, printed as it stands to standard output; its defaults and ranges are written by
// hand and are not derived from the tables and member initialisers, so a changed default or limit
// must be changed here too.
constexpr std::string_view kUsage = R"(Usage: tessavane-server [options]

The Tessavane transfer server: accounts, public keys, encrypted chunks and transfer records.

  --listen HOST:PORT          address to listen on (default 127.0.0.1:8787; [::1]:PORT for IPv6;
                              port 0 takes any free port)
  --data-dir DIR              database and chunk files (default $XDG_DATA_HOME/tessavane-server,
                              else ~/.local/share/tessavane-server)
  --tls-cert FILE             PEM certificate chain: serve HTTPS (needs --tls-key)
  --tls-key FILE              PEM private key of the certificate
  --allow-origin ORIGIN       one more page origin that may call the API (repeatable); always allowed:
                              tessavane://localhost
  --allow-dev-origins         also allow the Vite dev origins http://localhost:5173, http://127.0.0.1:5173
  --server-name NAME          one more name that requests may carry in Host (repeatable); always
                              allowed: the listen address, and the loopback names on loopback
  --max-connections N         open connections in all (default 1024)
  --max-connections-per-address N
                              open connections from one client address (default 64)
  --header-timeout SECONDS    time for a whole request header, from connecting or from the last
                              answer on the connection (default 10)
  --idle-timeout SECONDS      a connection that moves no byte for this long is closed (default 30)
  --body-min-rate BYTES       least bytes a second that a request body must bring, averaged over each
                              window of its arrival, or its connection is closed (default 16384)
  --body-rate-window SECONDS  the window of --body-min-rate (default 20)
  --outbox DIR                folder for e-mail when no relay is set (default <data-dir>/outbox)
  --smtp-url URL              deliver e-mail through this relay (smtp://host:587 or smtps://host:465)
  --smtp-from ADDRESS         sender address (default no-reply@tessavane.localhost)
  --smtp-user NAME            log in to the relay as NAME
  --smtp-password-file FILE   relay password, first line of FILE (or set TESSAVANE_SMTP_PASSWORD)
  --smtp-require-tls          refuse a relay without TLS
  --threads N                 request worker threads (default 32)
  --stop-mail-wait SECONDS    on a stop, how long to go on sending the mail already asked for (default 30)
  --quiet                     no request log on standard error
  --session-ttl SECONDS       session token lifetime (default 43200)
  --challenge-ttl SECONDS     new-device login challenge lifetime (default 600)
  --code-ttl SECONDS          e-mail code lifetime (default 600)
  --code-resend-interval SECONDS
                              least time between two mails to one address (default 60)
  --failed-tries-per-account N
                              failed logins, and wrong e-mail codes, of one account from one client
                              address before that address must wait for it (default 5)
  --failed-tries-per-account-all-addresses N
                              the same from all client addresses together, before every address
                              must wait for the account (default 100)
  --failed-tries-per-address N
                              the same for one client address, over all accounts (default 50)
  --failure-first-wait SECONDS
                              the first wait; each further failure doubles it (default 30)
  --failure-longest-wait SECONDS
                              the longest wait (default 3600)
  --failure-forget-after SECONDS
                              failures this old no longer count (default 86400)
  --registrations-per-address N
                              registration tries from one client address per hour (default 20)
  --code-mails-per-address N  code mails asked for without a token (registration, password reset)
                              from one client address per hour (default 10)
  --code-mails-per-destination N
                              the same to one destination address per hour (default 10)
  --recent-sign-in SECONDS    binding or replacing an address needs a password login this recent
                              (default 600)
  --hash-threads N            password hashes at work at once (default 4)
  --hash-queue N              password hashes that may wait; more are refused with 503 (default 8)
  --code-mails-per-account N  code mails asked for with a token (login check, password change,
                              binding) by one account per hour (default 10); a binding code to a new
                              address also counts per destination as above
  --logins-per-account N      right passwords of one account, from all client addresses, per hour
                              (default 60)
  --logins-per-address N      right passwords from one client address, over all accounts, per hour
                              (default 600)
  --hash-share-per-address N  password hashes waiting or at work for one client address; more are
                              refused with 503 (default 2)
  --hash-share-per-account N  the same for one account (default 2)
  --mail-queue N              mails waiting for delivery; more are refused with 503 (default 1000)
  --mail-queue-per-sender N   of those, mails of one account, or of one client address without a
                              token (default 10)
  --max-file-size BYTES       largest file that may be sent; chunk indexes beyond it are refused
                              (default 21474836480, 20 GiB)
  --unrecorded-quota BYTES    chunks one user may keep on the server before recording them as a
                              transfer (default 42949672960, 40 GiB); each chunk counts its size
                              rounded up to 64 KiB, here and in --user-quota
  --unrecorded-lifetime SECONDS
                              chunks never recorded are removed this long after the last upload
                              to their file (default 86400)
  --user-quota BYTES          all the chunks one user may keep on the server, recorded or not
                              (default 107374182400, 100 GiB)
  --disk-reserve BYTES        uploads are refused while the data volume has less free space
                              (default 1073741824, 1 GiB)
  --uploads-per-user N        chunk uploads of one user in progress at once; more get 429 before
                              any of their body is read (default 16)
  --help                      this text
)";

// Succeeds only when parse_decimal yields a value inside [low, high], both ends included; on
// failure out keeps its old value, which no caller uses because each returns a usage error.
bool parse_int(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out) {
    const auto value = parse_decimal(text, 12);
    if (!value || *value < low || *value > high) return false;
    out = *value;
    return true;
}

// Writes host and port only after both parts pass, so a rejected --listen leaves the earlier
// address untouched.
bool parse_listen(std::string_view text, ServerOptions& options) {
    std::string_view host;
    std::string_view port;
    // A leading bracket marks an IPv6 host: for [::1]:8787 the "]:" is found at 4, host becomes
    // ::1 and port 8787; brackets with no colon and port after them are refused.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    std::int64_t number = 0;
    // An empty host, as in :8787 or []:8787, is refused; the port must lie in 0 to 65535, where 0
    // asks for any free port.
    if (host.empty() || !parse_int(port, 0, 65535, number)) return false;
    options.host = std::string(host);
    options.port = static_cast<int>(number);
    return true;
}

// Options that take their value as it stands, or as seconds within [least, a year].
struct TextOption {
    std::string_view flag;
    std::string ServerOptions::*field;
};
// Like TextOption, but the value is stored as a filesystem path.
struct PathOption {
    std::string_view flag;
    std::filesystem::path ServerOptions::*field;
};
// least is the smallest number of seconds accepted; every entry shares the upper bound
// kMostSeconds.
struct SecondsOption {
    std::string_view flag;
    std::int64_t ServerOptions::*field;
    std::int64_t least;
};
// The limits against guessing and disk filling: a count, seconds or bytes within [least, most].
struct LimitOption {
    std::string_view flag;
    // A function returning the field to set, since these limits sit inside nested structs of
    // ServerOptions that a single member pointer cannot reach.
    std::int64_t& (*field)(ServerOptions&);
    std::int64_t least;
    std::int64_t most;
};

// Taken verbatim, empty text included; of these, only --tls-cert and --tls-key are checked later,
// and only for being both set or both empty.
constexpr TextOption kTextOptions[] = {
    {"--tls-cert", &ServerOptions::tls_cert},
    {"--tls-key", &ServerOptions::tls_key},
    {"--smtp-url", &ServerOptions::smtp_url},
    {"--smtp-from", &ServerOptions::smtp_from},
    {"--smtp-user", &ServerOptions::smtp_user},
    {"--smtp-password-file", &ServerOptions::smtp_password_file},
};
// A given --outbox wins; otherwise it is filled in from the final data_dir after the loop,
// whatever order the flags came in.
constexpr PathOption kPathOptions[] = {
    {"--data-dir", &ServerOptions::data_dir},
    {"--outbox", &ServerOptions::outbox_dir},
};
// Only --code-resend-interval and --stop-mail-wait may be 0; the rest need at least one second.
constexpr SecondsOption kSecondsOptions[] = {
    {"--session-ttl", &ServerOptions::session_ttl_seconds, 1},
    {"--challenge-ttl", &ServerOptions::challenge_ttl_seconds, 1},
    {"--code-ttl", &ServerOptions::code_ttl_seconds, 1},
    {"--code-resend-interval", &ServerOptions::code_resend_seconds, 0},
    {"--header-timeout", &ServerOptions::header_timeout_seconds, 1},
    {"--idle-timeout", &ServerOptions::idle_timeout_seconds, 1},
    {"--body-rate-window", &ServerOptions::body_rate_window_seconds, 1},
    {"--stop-mail-wait", &ServerOptions::stop_mail_seconds, 0},
};
// One year, 31,536,000 seconds: the cap for every seconds option and for the time limits in
// kLimitOptions.
constexpr std::int64_t kMostSeconds = 365LL * 24 * 3600;
// Just under 10^12 bytes, about 931 GiB, which still admits the 100 GiB default of --user-quota.
constexpr std::int64_t kMostBytes = 999'999'999'999;
// Each lambda returns a reference into the options, so one assignment serves flags spread over
// several nested structs as well as body_min_rate; --disk-reserve is the only entry that may be 0,
// and --body-min-rate is capped at 1 GiB a second.
constexpr LimitOption kLimitOptions[] = {
    {"--failed-tries-per-account", [](ServerOptions& o) -> std::int64_t& { return o.failures.free_tries_per_account; },
     1, 1'000'000},
    {"--failed-tries-per-account-all-addresses",
     [](ServerOptions& o) -> std::int64_t& { return o.failures.free_tries_per_account_all_addresses; }, 1, 1'000'000},
    {"--failed-tries-per-address", [](ServerOptions& o) -> std::int64_t& { return o.failures.free_tries_per_address; },
     1, 1'000'000},
    {"--registrations-per-address",
     [](ServerOptions& o) -> std::int64_t& { return o.accounts.registrations_per_address; }, 1, 1'000'000},
    {"--code-mails-per-address", [](ServerOptions& o) -> std::int64_t& { return o.accounts.code_mails_per_address; },
     1, 1'000'000},
    {"--code-mails-per-destination",
     [](ServerOptions& o) -> std::int64_t& { return o.accounts.code_mails_per_destination; }, 1, 1'000'000},
    {"--recent-sign-in", [](ServerOptions& o) -> std::int64_t& { return o.accounts.recent_sign_in_seconds; }, 1,
     kMostSeconds},
    {"--failure-first-wait", [](ServerOptions& o) -> std::int64_t& { return o.failures.first_wait_seconds; }, 1,
     kMostSeconds},
    {"--failure-longest-wait", [](ServerOptions& o) -> std::int64_t& { return o.failures.longest_wait_seconds; }, 1,
     kMostSeconds},
    {"--failure-forget-after", [](ServerOptions& o) -> std::int64_t& { return o.failures.forget_after_seconds; }, 1,
     kMostSeconds},
    {"--max-file-size", [](ServerOptions& o) -> std::int64_t& { return o.uploads.max_file_bytes; }, 1, kMostBytes},
    {"--unrecorded-quota", [](ServerOptions& o) -> std::int64_t& { return o.uploads.unrecorded_quota_bytes; }, 1,
     kMostBytes},
    {"--unrecorded-lifetime", [](ServerOptions& o) -> std::int64_t& { return o.uploads.unrecorded_lifetime_seconds; },
     1, kMostSeconds},
    {"--user-quota", [](ServerOptions& o) -> std::int64_t& { return o.uploads.user_quota_bytes; }, 1, kMostBytes},
    {"--disk-reserve", [](ServerOptions& o) -> std::int64_t& { return o.uploads.disk_reserve_bytes; }, 0, kMostBytes},
    {"--uploads-per-user", [](ServerOptions& o) -> std::int64_t& { return o.uploads.uploads_per_user; }, 1, 100000},
    {"--body-min-rate", [](ServerOptions& o) -> std::int64_t& { return o.body_min_rate; }, 1, 1LL << 30},
    {"--code-mails-per-account", [](ServerOptions& o) -> std::int64_t& { return o.accounts.code_mails_per_account; },
     1, 1'000'000},
    {"--logins-per-account", [](ServerOptions& o) -> std::int64_t& { return o.accounts.logins_per_account; }, 1,
     1'000'000},
    {"--logins-per-address", [](ServerOptions& o) -> std::int64_t& { return o.accounts.logins_per_address; }, 1,
     1'000'000},
    {"--hash-share-per-address", [](ServerOptions& o) -> std::int64_t& { return o.hashing.per_address; }, 1, 1024},
    {"--hash-share-per-account", [](ServerOptions& o) -> std::int64_t& { return o.hashing.per_account; }, 1, 1024},
    {"--mail-queue", [](ServerOptions& o) -> std::int64_t& { return o.mail_queue.capacity; }, 1, 1'000'000},
    {"--mail-queue-per-sender", [](ServerOptions& o) -> std::int64_t& { return o.mail_queue.per_sender; }, 1,
     1'000'000},
};

// Linear scan returning the first entry whose flag equals the argument, or nullptr, which sends
// the caller on to the next table.
template <class Option, std::size_t N>
const Option* find_option(const Option (&table)[N], std::string_view flag) {
    for (const Option& option : table) {
        if (option.flag == flag) return &option;
    }
    return nullptr;
}

// Prints the message and a hint to try --help on standard error, then returns no options with exit
// code 2.
ParsedOptions usage_error(const std::string& message) {
    std::cerr << "tessavane-server: " << message << "\nTry 'tessavane-server --help'." << std::endl;
    return ParsedOptions{std::nullopt, 2};
}

}  // namespace

// XDG_DATA_HOME counts only when it starts with /, so an empty or relative value falls back to
// HOME; with HOME unset or empty the result is ./.local/share/tessavane-server, relative to the
// working directory.
std::filesystem::path default_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg) / "tessavane-server";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "tessavane-server";
}

ParsedOptions parse_server_options(int argc, char** argv) {
    ServerOptions options;
    // Set before the loop so that --data-dir can replace it and the outbox default below sees the
    // final value.
    options.data_dir = default_data_dir();
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Help ends parsing at once, so flags after it, bad ones included, are never looked at.
        if (flag == "--help" || flag == "-h") {
            std::cout << kUsage;
            return ParsedOptions{std::nullopt, 0};
        }
        if (flag == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (flag == "--allow-dev-origins") {
            options.allowed_origins.insert(options.allowed_origins.end(),
                                           {"http://localhost:5173", "http://127.0.0.1:5173"});
            continue;
        }
        if (flag == "--smtp-require-tls") {
            options.smtp_require_tls = true;
            continue;
        }
        // From here every flag needs a value, and the next argument is taken as it stands, even
        // one that looks like a flag: --listen --quiet asks for the address --quiet and fails.
        if (i + 1 >= argc) return usage_error("option " + std::string(flag) + " needs a value");
        const std::string value = argv[++i];
        std::int64_t number = 0;
        // A scalar option given twice keeps its last value, while --allow-origin and --server-name
        // add one entry per use.
        if (flag == "--listen") {
            if (!parse_listen(value, options)) return usage_error("--listen takes HOST:PORT");
        } else if (flag == "--allow-origin") {
            options.allowed_origins.push_back(value);
        } else if (flag == "--server-name") {
            options.server_names.push_back(value);
        } else if (flag == "--max-connections" || flag == "--max-connections-per-address") {
            // The ternary picks which member receives the parsed count, so both flags share one
            // range check.
            if (!parse_int(value, 1, 100000, number)) return usage_error(std::string(flag) + " takes 1 to 100000");
            (flag == "--max-connections" ? options.max_connections : options.max_connections_per_address) = number;
        } else if (flag == "--threads") {
            if (!parse_int(value, 1, 1024, number)) return usage_error("--threads takes 1 to 1024");
            options.threads = static_cast<int>(number);
        } else if (flag == "--hash-threads" || flag == "--hash-queue") {
            // --hash-queue may be 0, leaving no room for a waiting hash; --hash-threads needs at
            // least one.
            if (!parse_int(value, flag == "--hash-threads" ? 1 : 0, 1024, number)) {
                return usage_error(std::string(flag) + " takes a number up to 1024");
            }
            (flag == "--hash-threads" ? options.hashing.threads : options.hashing.waiting) =
                static_cast<std::size_t>(number);
        } else if (const auto* text = find_option(kTextOptions, flag)) {
            // The tables are tried in the order text, path, seconds, limits; a flag in none of
            // them reaches the unknown-option error.
            options.*text->field = value;
        } else if (const auto* path = find_option(kPathOptions, flag)) {
            options.*path->field = value;
        } else if (const auto* seconds = find_option(kSecondsOptions, flag)) {
            // Each seconds option has its own least value, but all of them share the one-year cap.
            if (!parse_int(value, seconds->least, kMostSeconds, number)) {
                return usage_error(std::string(flag) + " takes a number of seconds");
            }
            options.*seconds->field = number;
        } else if (const auto* limit = find_option(kLimitOptions, flag)) {
            // The message names the entry's own range, for example "--uploads-per-user takes a
            // number from 1 to 100000".
            if (!parse_int(value, limit->least, limit->most, number)) {
                return usage_error(std::string(flag) + " takes a number from " + std::to_string(limit->least) + " to " +
                                   std::to_string(limit->most));
            }
            limit->field(options) = number;
        } else {
            return usage_error("unknown option " + std::string(flag));
        }
    }
    // Checked after the loop so the two TLS flags may come in either order; one without the other,
    // or one given as empty text, is refused.
    if (options.tls_cert.empty() != options.tls_key.empty()) {
        return usage_error("--tls-cert and --tls-key go together");
    }
    // An outbox left empty, by default or by an empty --outbox, becomes <data_dir>/outbox, built
    // from the final data directory.
    if (options.outbox_dir.empty()) options.outbox_dir = options.data_dir / "outbox";
    return ParsedOptions{std::move(options), 0};
}

}  // namespace tessavane::server
