// The server's form parser takes any body without a fault, never holds more than its bound,
// and reads the same parts and the same verdict whether the body comes whole or split at
// arbitrary points, as network reads split it.
// The input is "CONTENT-TYPE\nBODY": the Content-Type runs up to the first newline.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/multipart_parser.h"

namespace {

using tessavane::server::MultipartParser;

struct Recorder : tessavane::server::MultipartSink {
    std::vector<std::pair<std::string, std::string>> parts;
    void begin_part(const std::string& name) override {
        if (name.empty()) std::abort();
        parts.emplace_back(name, "");
    }
    void append(const char* data, std::size_t size) override {
        if (parts.empty() || size == 0) std::abort();
        parts.back().second.append(data, size);
    }
};

struct Outcome {
    std::vector<std::pair<std::string, std::string>> parts;
    std::optional<std::string> refusal;
    bool operator==(const Outcome&) const = default;
};

// The body fed in pieces whose sizes `next_piece` gives; checks the bound after every piece.
template <class NextPiece>
Outcome parse(const std::string& boundary, std::string_view body, NextPiece next_piece) {
    Recorder recorder;
    MultipartParser parser(boundary, recorder);
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t piece = std::min(next_piece(), body.size() - at);
        const bool going = parser.feed(body.data() + at, piece);
        if (parser.held_bytes() > MultipartParser::kMaxHeldBytes) std::abort();
        if (!going && parser.finish() == std::nullopt) std::abort();
        at += piece;
    }
    if (recorder.parts.size() > static_cast<std::size_t>(MultipartParser::kMaxParts)) std::abort();
    return Outcome{std::move(recorder.parts), parser.finish()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const auto boundary = tessavane::server::multipart_boundary(input.substr(0, newline));
    if (!boundary) return 0;
    if (boundary->empty() || boundary->size() > MultipartParser::kMaxBoundaryBytes) std::abort();
    const std::string_view body = input.substr(newline + 1);

    const Outcome whole = parse(*boundary, body, [&] { return body.size(); });
    // Split points drawn from the input itself, so that a crash replays.
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ size;
    for (const char c : input.substr(0, 64)) state = state * 1099511628211ull ^ static_cast<unsigned char>(c);
    const Outcome split = parse(*boundary, body, [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::size_t>(1 + state % 97);
    });
    if (!(split == whole)) std::abort();
    const Outcome bytes = parse(*boundary, body, [] { return std::size_t{1}; });
    if (!(bytes == whole)) std::abort();
    return 0;
}
