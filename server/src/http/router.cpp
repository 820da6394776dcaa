/*
 * Matches a method and a raw path against patterns that add turns once into lists of literal, any
 * and digits segments. find splits the path at its slashes, decodes each segment, and tries the
 * routes in the order they were added, taking the first match. matches compares two segment lists
 * position by position, so a path matches only a pattern with the same number of segments. The
 * captures go back to the caller by reference.
 */
#include "http/router.h"

#include <algorithm>
#include <utility>

#include "http/percent_decoding.h"

namespace tessavane::server {

namespace {

// The segments of a path that starts with "/": the texts between its slashes.
template <typename Each>
bool for_each_segment(std::string_view path, Each&& each) {
    // A path without a leading "/" gives no segments and false. A trailing slash gives a last
    // empty segment: "/a/" yields "a" and then "".
    if (path.empty() || path.front() != '/') return false;
    std::size_t start = 1;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        // A callback that returns false ends the walk, and for_each_segment then returns false
        // too.
        if (!each(path.substr(start, end - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::size_t Router::add(std::string method, std::string_view pattern) {
    Route route{std::move(method), {}};
    // The result of the walk is not checked, so a pattern without a leading "/" adds a route with
    // no segments. No path matches that route, because every split path has at least one segment.
    for_each_segment(pattern, [&route](std::string_view text) {
        if (text == "{}") {
            route.segments.push_back(Segment{Segment::Kind::any, {}});
        } else if (text == "{digits}") {
            route.segments.push_back(Segment{Segment::Kind::digits, {}});
        } else {
            route.segments.push_back(Segment{Segment::Kind::literal, std::string(text)});
        }
        return true;
    });
    routes_.push_back(std::move(route));
    return routes_.size() - 1;
}

std::optional<std::size_t> Router::find(std::string_view method, std::string_view path,
                                        std::vector<std::string>& captures) const {
    // Split at the slashes first, then decoded: an escaped slash is data of its segment, and no
    // route takes a segment with one.
    std::vector<std::string> segments;
    const bool whole = for_each_segment(path, [&segments](std::string_view raw) {
        segments.push_back(percent_decoded(raw));
        // A "/" that decoding produced (from "%2F") stops the walk, and find then returns nothing.
        return segments.back().find('/') == std::string::npos;
    });
    if (!whole) return std::nullopt;
    for (std::size_t i = 0; i < routes_.size(); ++i) {
        if (routes_[i].method != method || !matches(routes_[i], segments)) continue;
        // captures is written only on a match; when nothing matches, the caller's vector is left
        // as it was.
        captures = {std::string(path)};
        for (std::size_t at = 0; at < segments.size(); ++at) {
            // The pattern "/files/{digits}" and the path "/files/42" give {"/files/42", "42"}. The
            // segments can be moved out because the function returns right after this loop.
            if (routes_[i].segments[at].kind != Segment::Kind::literal) captures.push_back(std::move(segments[at]));
        }
        return i;
    }
    return std::nullopt;
}

bool Router::matches(const Route& route, const std::vector<std::string>& segments) {
    if (segments.size() != route.segments.size()) return false;
    for (std::size_t at = 0; at < segments.size(); ++at) {
        const std::string& text = segments[at];
        const Segment& segment = route.segments[at];
        switch (segment.kind) {
            case Segment::Kind::literal:
                if (text != segment.text) return false;
                break;
            case Segment::Kind::any:
                // A placeholder never takes empty text, so "/a/" does not match "/a/{}".
                if (text.empty()) return false;
                break;
            case Segment::Kind::digits:
                if (text.empty() || !all_digits(text)) return false;
                break;
        }
    }
    return true;
}

}  // namespace tessavane::server
