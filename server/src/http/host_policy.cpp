/*
 * Decides whether a Host header names this server: configured names are lowered and stripped of
 * IPv6 brackets once, at construction, and each header is cut to its name and lowered before an
 * exact lookup. served_host_names builds that list from the listen address, adding the loopback
 * names when that address is loopback.
 */
#include "http/host_policy.h"

#include <algorithm>
#include <cctype>

#include "codec/identifiers.h"

namespace tessavane::server {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps tolower's argument in range for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view without_brackets(std::string_view name) {
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') return name.substr(1, name.size() - 2);
    return name;
}

// The name of a Host header: "[v6]:port", "[v6]", "name:port" or "name".
std::string_view host_name(std::string_view header) {
    header = trim(header);
    if (!header.empty() && header.front() == '[') {
        const auto close = header.find(']');
        // An unclosed bracket gives an empty name, which allows refuses; "[::1]:8080" gives "::1".
        return close == std::string_view::npos ? std::string_view() : header.substr(1, close - 1);
    }
    const auto colon = header.find(':');
    // Without brackets the name ends at the first colon, so "example.org:443" gives "example.org".
    return colon == std::string_view::npos ? header : header.substr(0, colon);
}

bool is_loopback_address(const std::string& host) {
    // Any text starting "127." counts as loopback, as do the exact texts "localhost" and "::1".
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

HostPolicy::HostPolicy(std::vector<std::string> names) {
    for (const auto& name : names) names_.push_back(lower(without_brackets(name)));
}

bool HostPolicy::allows(std::string_view host_header) const {
    const std::string name = lower(host_name(host_header));
    if (name.empty()) return false;
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::vector<std::string> served_host_names(const std::string& listen_host, const std::vector<std::string>& extra_names) {
    std::vector<std::string> names{listen_host};
    // The check lowers the listen host and drops its brackets, so "[::1]" or "LOCALHOST" adds the
    // loopback names; the host itself goes in as given, and HostPolicy lowers it later.
    if (is_loopback_address(lower(without_brackets(listen_host)))) {
        names.insert(names.end(), {"localhost", "127.0.0.1", "::1"});
    }
    names.insert(names.end(), extra_names.begin(), extra_names.end());
    return names;
}

}  // namespace tessavane::server
