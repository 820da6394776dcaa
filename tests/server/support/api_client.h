#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace tessavane::server_tests {

// One answer of the server, kept whole for the assertions.
struct Answer {
    int status = 0;  // 0: no answer at all
    std::string reason;
    std::string body;
    httplib::Headers headers;

    nlohmann::json json() const;
    std::string detail() const;  // the `detail` text, empty when there is none
    std::string header(const std::string& name) const;
};

// A plain HTTP/1.1 client for the server on a loopback port.
class Api {
public:
    // `from`: the loopback address to connect from (any of 127.0.0.0/8), so that tests can act
    // as several client addresses.
    explicit Api(int port, const std::string& from = "");

    Answer get(const std::string& path, const std::string& token = "", const httplib::Headers& headers = {});
    Answer post_json(const std::string& path, const nlohmann::json& body, const std::string& token = "",
                     const httplib::Headers& headers = {});
    Answer post_raw(const std::string& path, const std::string& body, const std::string& content_type,
                    const std::string& token = "", const httplib::Headers& headers = {});
    Answer post_form(const std::string& path, const httplib::MultipartFormDataItems& items,
                     const std::string& token = "");
    Answer options(const std::string& path, const httplib::Headers& headers);

    // The chunk upload and transfer record forms as the client builds them.
    Answer upload_chunk(const std::string& token, const std::string& file_id, long index, const std::string& bytes);
    Answer finalize(const std::string& token, const std::string& file_id, const std::string& sender_id,
                    const std::string& receiver_id, long total_chunks, const std::string& kem_ciphertext_b64,
                    const std::string& file_name, long long file_size);

private:
    httplib::Headers with_token(const std::string& token, httplib::Headers headers) const;

    httplib::Client client_;
};

}  // namespace tessavane::server_tests
