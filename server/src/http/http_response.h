#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessavane::server {

// One answer as the routes build it: a status, headers, and either a body in memory or an open
// file that the HTTP layer sends from the descriptor and then closes.
class HttpResponse {
public:
    HttpResponse() = default;
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    int status = 200;
    std::string body;

    void set_header(const std::string& name, const std::string& value);
    std::string get_header_value(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

    void set_content(std::string content, const std::string& content_type);
    // Answers `length` bytes of `fd` from `offset`; the response owns the descriptor from now on.
    void set_file(int fd, std::uint64_t size, const std::string& content_type);
    void narrow_file(std::uint64_t offset, std::uint64_t length);
    bool has_file() const { return file_fd_ >= 0; }
    std::uint64_t file_size() const { return file_size_; }
    std::uint64_t file_offset() const { return file_offset_; }
    std::uint64_t file_length() const { return file_length_; }
    // Hands the descriptor over (to the library that sends it); -1 when there is none.
    int release_file();
    // Drops any file and body, for a refusal written in their place.
    void clear_content();

private:
    std::vector<std::pair<std::string, std::string>> headers_;
    int file_fd_ = -1;
    std::uint64_t file_size_ = 0;
    std::uint64_t file_offset_ = 0;
    std::uint64_t file_length_ = 0;
};

}  // namespace tessavane::server
