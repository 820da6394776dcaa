/*
 * Keeps a response's headers in insertion order with one entry per name, matched without case, and
 * owns at most one file descriptor, which is closed when the content is replaced or the response
 * is destroyed, unless release_file has handed it over first.
 */
#include "http/http_response.h"

#include <strings.h>
#include <unistd.h>


namespace tessavane::server {

namespace {

bool same_name(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

HttpResponse::~HttpResponse() { clear_content(); }

void HttpResponse::set_header(const std::string& name, const std::string& value) {
    // A header set again overwrites the existing entry of that name in place, keeping its
    // position, so one name never appears twice.
    for (auto& [key, current] : headers_) {
        if (same_name(key, name)) {
            current = value;
            return;
        }
    }
    headers_.emplace_back(name, value);
}

std::string HttpResponse::get_header_value(const std::string& name) const {
    for (const auto& [key, value] : headers_) {
        if (same_name(key, name)) return value;
    }
    return {};
}

void HttpResponse::set_content(std::string content, const std::string& content_type) {
    clear_content();
    body = std::move(content);
    set_header("Content-Type", content_type);
}

void HttpResponse::set_file(int fd, std::uint64_t size, const std::string& content_type) {
    clear_content();
    file_fd_ = fd;
    file_size_ = size;
    file_offset_ = 0;
    // A new file starts as the whole file; narrow_file later cuts it to a range without checking
    // the size, so its caller must keep offset and length inside it.
    file_length_ = size;
    set_header("Content-Type", content_type);
}

void HttpResponse::narrow_file(std::uint64_t offset, std::uint64_t length) {
    file_offset_ = offset;
    file_length_ = length;
}

int HttpResponse::release_file() {
    const int fd = file_fd_;
    // Resetting to -1 before returning means neither clear_content nor the destructor closes a
    // descriptor now owned by the caller.
    file_fd_ = -1;
    return fd;
}

void HttpResponse::clear_content() {
    // Only the descriptor and body are dropped; the size, offset and length stay, but has_file
    // turns false.
    if (file_fd_ >= 0) ::close(file_fd_);
    file_fd_ = -1;
    body.clear();
}

}  // namespace tessavane::server
