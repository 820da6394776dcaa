#pragma once

#include <strings.h>

#include <map>
#include <string>
#include <vector>

namespace tessavane::server {

// Header names compare without regard to case.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
using HeaderMap = std::multimap<std::string, std::string, HeaderNameLess>;

// One request as the routes see it, whatever library carried it.
struct HttpRequest {
    std::string method;
    std::string path;  // percent-decoded, without the query
    std::string remote_address;
    HeaderMap headers;
    std::multimap<std::string, std::string> params;  // the query, decoded
    std::vector<std::string> matches;                // [0] the path, then the route pattern's groups
    std::string body;                                // the whole body of a route that takes it in memory
    // A multipart body read by the HTTP layer: the first part of each name (cut after 4 KiB),
    // or the refusal that reading it met.
    std::map<std::string, std::string> form_parts;
    std::string form_refusal;
    int form_refusal_status = 0;

    std::string get_header_value(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    bool has_header(const std::string& name) const { return headers.count(name) != 0; }
    bool has_param(const std::string& name) const { return params.count(name) != 0; }
    std::string get_param_value(const std::string& name) const {
        const auto found = params.find(name);
        return found == params.end() ? std::string() : found->second;
    }
    // The media type of Content-Type, lower case, without parameters.
    std::string media_type() const;
    bool is_multipart_form_data() const { return media_type() == "multipart/form-data"; }
};

}  // namespace tessavane::server
