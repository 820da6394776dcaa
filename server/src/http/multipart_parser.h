#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessavane::server {

// Where the parts of a form go as they are read: each part's name, then its bytes in pieces.
class MultipartSink {
public:
    virtual ~MultipartSink() = default;
    virtual void begin_part(const std::string& name) = 0;
    virtual void append(const char* data, std::size_t size) = 0;
};

// The boundary given in a multipart Content-Type, or nothing when it has none or one that
// RFC 2046 does not allow (1 to 70 characters of its set, not ending in a space).
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Reads a multipart/form-data body as it arrives, in pieces split anywhere, and hands the
// parts to a sink. It keeps no part's bytes: it holds the delimiter, one part header line and
// the part's name, so its memory does not grow with the body. A part that is itself multipart
// is refused, as are forms with too many parts or part headers past their bounds; after a
// refusal the rest of the body is dropped.
class MultipartParser {
public:
    static constexpr std::size_t kMaxBoundaryBytes = 70;
    static constexpr std::size_t kMaxHeaderLineBytes = 4096;  // room for a long file name, escaped
    static constexpr int kMaxHeaderLines = 16;
    static constexpr int kMaxParts = 32;
    // The most that held_bytes() ever says.
    static constexpr std::size_t kMaxHeldBytes = 16 * 1024;

    // `boundary` as multipart_boundary() gives it.
    MultipartParser(std::string_view boundary, MultipartSink& sink);

    // False once the body is refused.
    bool feed(const char* data, std::size_t size);
    // Once the body has ended: nothing for a whole, well-formed form, else why it is refused.
    std::optional<std::string> finish() const;
    // The memory the parser holds for the body, in bytes.
    std::size_t held_bytes() const;

private:
    enum class State {
        preamble,         // before the first delimiter
        after_delimiter,  // "--" ends the form; padding and CRLF start a part
        closing,          // after the first '-' of "--"
        padding,          // transport padding before the CRLF
        line_feed,        // the CR after a delimiter was seen
        header,           // a part's header lines
        body,             // a part's bytes
        epilogue,         // after the last delimiter
        refused,
    };

    std::size_t scan(const char* data, std::size_t size, bool keep, bool& found);
    std::size_t take_header(const char* data, std::size_t size);
    void end_header_line();
    void begin_part();
    void refuse(std::string why);

    MultipartSink& sink_;
    std::string delimiter_;  // CRLF "--" boundary
    std::size_t matched_ = 0;  // bytes of the delimiter seen last, withheld from the part
    State state_ = State::preamble;
    std::string line_;  // the header line being read
    int header_lines_ = 0;
    int parts_ = 0;
    std::optional<std::string> name_;  // of the part whose header is being read
    std::string refusal_;
};

}  // namespace tessavane::server
