#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessavane::server {

// Which names a request's Host header may carry: the address the server listens on and the
// names it is configured with. A page on a foreign name that resolves to this server (DNS
// rebinding) is refused, even on loopback.
class HostPolicy {
public:
    explicit HostPolicy(std::vector<std::string> names);

    // `host_header`: name or address, optionally with ":port"; IPv6 in brackets.
    bool allows(std::string_view host_header) const;

private:
    std::vector<std::string> names_;  // lower case, IPv6 without brackets
};

// The names a server on `listen_host` answers to: that host, the loopback names when it is a
// loopback address, and `extra_names`.
std::vector<std::string> served_host_names(const std::string& listen_host, const std::vector<std::string>& extra_names);

}  // namespace tessavane::server
