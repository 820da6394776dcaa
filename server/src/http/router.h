#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavane::server {

// Finds the route of a method and path by comparing the path's segments with each route's
// pattern, one segment at a time: no backtracking, so a path of any length costs one pass and
// no stack. It knows nothing of the HTTP library or of what a route does.
//
// A pattern is a path of "/"-separated segments; a segment is literal text, `{}` (any non-empty
// segment) or `{digits}` (one or more ASCII digits). The path must match every segment whole.
// A path is given as it came, percent-escapes and all: it is split at its slashes first and each
// segment decoded after, so an escaped slash is part of a segment, and no route takes one.
class Router {
public:
    // Adds a route and gives its number (routes are numbered from 0 in the order added).
    std::size_t add(std::string method, std::string_view pattern);

    // The number of the first route of `method` whose pattern the path matches, with the path in
    // captures[0] and the decoded text of each placeholder after it; nothing when none matches.
    std::optional<std::size_t> find(std::string_view method, std::string_view path,
                                    std::vector<std::string>& captures) const;

private:
    struct Segment {
        enum class Kind { literal, any, digits };
        Kind kind;
        std::string text;  // a literal's text
    };
    struct Route {
        std::string method;
        std::vector<Segment> segments;
    };

    static bool matches(const Route& route, const std::vector<std::string>& segments);

    std::vector<Route> routes_;
};

}  // namespace tessavane::server
