// The server's router answers every method and path, of any length, and what it answers is
// right: the route it finds has the asked method, its literal segments equal the path's, every
// placeholder holds a non-empty segment (digits where it asks for digits), and the captures put
// back into the pattern give the path with each segment decoded. A segment that decodes to a
// slash matches nothing. Short paths are also checked, once decoded, against the regular
// expressions that the routes once were, both ways.
// The input is "METHOD PATH": the method runs up to the first space, the path is the rest.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.h"

namespace {

struct Pattern {
    const char* method;
    const char* path;
    const char* regex;  // the same route as a regular expression
};

// The server's route shapes: literal paths, one placeholder, a placeholder between literals,
// and two placeholders of both kinds.
const Pattern kPatterns[] = {
    {"POST", "/keys/upload", "/keys/upload"},
    {"GET", "/keys/{}", "/keys/([^/]+)"},
    {"GET", "/files/sent", "/files/sent"},
    {"GET", "/files/list/{}", "/files/list/([^/]+)"},
    {"GET", "/api/transfer/download/{}/meta", "/api/transfer/download/([^/]+)/meta"},
    {"GET", "/files/download/{}/chunk/{digits}", "/files/download/([^/]+)/chunk/([0-9]+)"},
    {"POST", "/files/upload_chunk", "/files/upload_chunk"},
    {"GET", "/", "/"},
};

const tessavane::server::Router& router() {
    static const tessavane::server::Router built = [] {
        tessavane::server::Router r;
        for (const Pattern& p : kPatterns) r.add(p.method, p.path);
        return r;
    }();
    return built;
}

const std::vector<std::regex>& regexes() {
    static const std::vector<std::regex> built = [] {
        std::vector<std::regex> all;
        for (const Pattern& p : kPatterns) all.emplace_back(p.regex);
        return all;
    }();
    return built;
}

// The pattern with each placeholder replaced by the next capture; aborts on a broken capture.
std::string put_back(std::string_view pattern, const std::vector<std::string>& captures) {
    std::string path;
    std::size_t next = 1;
    std::size_t at = 0;
    while (at < pattern.size()) {
        if (pattern[at] != '{') {
            path += pattern[at++];
            continue;
        }
        const std::size_t close = pattern.find('}', at);
        const bool digits = pattern.substr(at, close + 1 - at) == "{digits}";
        if (next >= captures.size()) std::abort();
        const std::string& capture = captures[next++];
        if (capture.empty() || capture.find('/') != std::string::npos) std::abort();
        if (digits && capture.find_first_not_of("0123456789") != std::string::npos) std::abort();
        path += capture;
        at = close + 1;
    }
    if (next != captures.size()) std::abort();
    return path;
}

int hex_digit(char c) {
    const std::string_view digits = "0123456789abcdef";
    const auto at = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The path with each segment between its slashes percent-decoded ("%00" kept); `slash_inside`
// tells whether a segment decoded to a slash. A path that does not start with one stays as it is.
std::string decoded_by_segment(std::string_view path, bool& slash_inside) {
    slash_inside = false;
    if (path.empty() || path[0] != '/') return std::string(path);
    std::string out;
    for (std::size_t at = 0; at < path.size(); ++at) {
        const int high = path[at] == '%' && at + 2 < path.size() ? hex_digit(path[at + 1]) : -1;
        const int low = high >= 0 ? hex_digit(path[at + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) {
            out += path[at];
            continue;
        }
        const char byte = static_cast<char>(high * 16 + low);
        slash_inside = slash_inside || byte == '/';
        out += byte;
        at += 2;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t space = input.find(' ');
    const std::string_view method = input.substr(0, space);
    const std::string_view path = space == std::string_view::npos ? std::string_view() : input.substr(space + 1);

    bool slash_inside = false;
    const std::string decoded = decoded_by_segment(path, slash_inside);
    std::vector<std::string> captures{"left over"};
    const auto found = router().find(method, path, captures);
    if (found) {
        const Pattern& pattern = kPatterns[*found];
        if (method != pattern.method || slash_inside) std::abort();
        if (captures.empty() || captures[0] != path) std::abort();
        if (put_back(pattern.path, captures) != decoded) std::abort();
    } else if (captures != std::vector<std::string>{"left over"}) {
        std::abort();  // a miss leaves the captures alone
    }

    // The old regular expressions recurse per character, so they are only asked about short paths.
    if (decoded.size() <= 256 && !slash_inside) {
        const std::string& text = decoded;
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < std::size(kPatterns) && !first; ++i) {
            if (method == kPatterns[i].method && std::regex_match(text, regexes()[i])) first = i;
        }
        if (first != found) std::abort();
    }
    return 0;
}
