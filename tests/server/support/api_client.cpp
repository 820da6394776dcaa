#include "support/api_client.h"

#include <csignal>

namespace tessavane::server_tests {

namespace {

// A result with no response, meaning a failed connection or transport, stays at status 0.
Answer answer_of(const httplib::Result& result) {
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.reason = result->reason;
    answer.body = result->body;
    answer.headers = result->headers;
    return answer;
}

}  // namespace

// Parsing with exceptions off yields a discarded value for a body that is not JSON, so detail()
// can test it without throwing.
nlohmann::json Answer::json() const { return nlohmann::json::parse(body, nullptr, false); }

std::string Answer::detail() const {
    const auto value = json();
    // Only an object whose `detail` member is a string counts; any other shape gives an empty
    // string.
    if (value.is_object() && value.contains("detail") && value["detail"].is_string()) return value["detail"];
    return {};
}

std::string Answer::header(const std::string& name) const {
    const auto it = headers.find(name);
    // A missing header reads as an empty string, which the tests treat as absent.
    return it == headers.end() ? std::string() : it->second;
}

Api::Api(int port, const std::string& from) : client_("127.0.0.1", port) {
    // Binds the outgoing side to `from`, so the server sees that client address.
    if (!from.empty()) client_.set_interface(from);
    // The server may refuse a body before it is sent and close: a write error, not the end of the tests.
    signal(SIGPIPE, SIG_IGN);
    // Connect within 5 s; reads and writes may take up to 30 s, for large bodies and slow hashes.
    client_.set_connection_timeout(5, 0);
    client_.set_read_timeout(30, 0);
    client_.set_write_timeout(30, 0);
}

httplib::Headers Api::with_token(const std::string& token, httplib::Headers headers) const {
    // An empty token adds no header at all, so "" tests a request with no token.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return headers;
}

Answer Api::get(const std::string& path, const std::string& token, const httplib::Headers& headers) {
    return answer_of(client_.Get(path, with_token(token, headers)));
}

Answer Api::post_json(const std::string& path, const nlohmann::json& body, const std::string& token,
                      const httplib::Headers& headers) {
    return post_raw(path, body.dump(), "application/json", token, headers);
}

Answer Api::post_raw(const std::string& path, const std::string& body, const std::string& content_type,
                     const std::string& token, const httplib::Headers& headers) {
    return answer_of(client_.Post(path, with_token(token, headers), body, content_type));
}

Answer Api::post_form(const std::string& path, const httplib::MultipartFormDataItems& items,
                      const std::string& token) {
    return answer_of(client_.Post(path, with_token(token, {}), items));
}

Answer Api::options(const std::string& path, const httplib::Headers& headers) {
    return answer_of(client_.Options(path, headers));
}

Answer Api::upload_chunk(const std::string& token, const std::string& file_id, long index,
                         const std::string& bytes) {
    // The file part's name carries the chunk index.
    return post_form("/files/upload_chunk",
                     {{"file_id", file_id, "", ""},
                      {"chunk_index", std::to_string(index), "", ""},
                      {"file", bytes, "report.pdf.part." + std::to_string(index), ""}},
                     token);
}

Answer Api::finalize(const std::string& token, const std::string& file_id, const std::string& sender_id,
                     const std::string& receiver_id, long total_chunks, const std::string& kem_ciphertext_b64,
                     const std::string& file_name, long long file_size) {
    return post_form("/files/finalize",
                     {{"file_id", file_id, "", ""},
                      {"sender_id", sender_id, "", ""},
                      {"receiver_id", receiver_id, "", ""},
                      {"total_chunks", std::to_string(total_chunks), "", ""},
                      {"global_signature", kem_ciphertext_b64, "", ""},
                      {"kem_ciphertext", kem_ciphertext_b64, "", ""},
                      {"file_name", file_name, "", ""},
                      {"file_size", std::to_string(file_size), "", ""}},
                     token);
}

}  // namespace tessavane::server_tests
