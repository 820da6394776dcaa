/*
 * Reads a multipart/form-data body incrementally as a state machine in feed(). scan() finds
 * delimiters byte by byte across pieces and streams each part's bytes straight to the
 * MultipartSink, while take_header() and end_header_line() assemble one header line at a time to
 * find the part's name. multipart_boundary() checks the boundary that the constructor turns into
 * the delimiter. feed() may be called any number of times, and finish() is asked once the body has
 * ended.
 */
#include "http/multipart_parser.h"

#include <cstring>
#include <utility>

namespace tessavane::server {

namespace {

// The one refusal message for every structural fault; finish() also gives it when the body stops
// before the closing delimiter.
constexpr const char* kMalformed = "表单格式错误";

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Folds only ASCII letters, so header and parameter names match case-insensitively while every
// other byte, UTF-8 included, must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool starts_with_word(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_word(text.substr(0, prefix.size()), prefix);
}

// A parameter value at the start of `text`, a token or a quoted string; `text` is moved past
// it. Nothing when a quoted string does not end.
std::optional<std::string> take_value(std::string_view& text) {
    // An unquoted token runs to the next ';' or the end and is trimmed, so "a b ;x" gives "a b"
    // and leaves ";x".
    if (text.empty() || text.front() != '"') {
        const std::size_t end = text.find(';');
        std::string value(trimmed(text.substr(0, end)));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
        return value;
    }
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // A backslash takes the next byte literally; one at the very end is kept as itself, and
        // the string then counts as unterminated.
        if (text[i] == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else if (text[i] == '"') {
            text.remove_prefix(i + 1);
            return value;
        } else {
            value += text[i];
        }
    }
    // Anything after a closing quote other than spaces or tabs makes the caller's next loop see no
    // ';' and fail.
    return std::nullopt;
}

// The parameters of a header value after its first ';', each handed to `take(name, value)`;
// false when they are malformed.
template <class Take>
bool each_parameter(std::string_view params, Take take) {
    while (!params.empty()) {
        if (params.front() != ';') return false;
        params = trimmed(params.substr(1));
        const std::size_t equals = params.find('=');
        const std::size_t semicolon = params.find(';');
        // A word without '=' before the next ';' (e.g. "; foo; a=b") is skipped rather than
        // refused.
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            params.remove_prefix(semicolon == std::string_view::npos ? params.size() : semicolon);  // a bare word
            continue;
        }
        const std::string_view key = trimmed(params.substr(0, equals));
        params = trimmed(params.substr(equals + 1));
        auto value = take_value(params);
        if (!value) return false;
        take(key, *value);
        // Trimming here lets "a=1 ; b=2" loop on with params starting at ';'.
        params = trimmed(params);
    }
    return true;
}

// The name of a form-data disposition; nothing when it is not form-data or names nothing.
std::optional<std::string> form_data_name(std::string_view value) {
    value = trimmed(value);
    const std::size_t semicolon = value.find(';');
    // The disposition type must be exactly form-data, ignoring case; "attachment" or "form-datax"
    // give nothing.
    if (!same_word(trimmed(value.substr(0, semicolon)), "form-data")) return std::nullopt;
    if (semicolon == std::string_view::npos) return std::nullopt;
    std::optional<std::string> name;
    const bool well_formed = each_parameter(value.substr(semicolon), [&](std::string_view key, std::string& text) {
        // Only the first name parameter counts; a later duplicate is parsed but ignored.
        if (same_word(key, "name") && !name) name = std::move(text);
    });
    if (!well_formed || !name || name->empty()) return std::nullopt;
    return name;
}

bool is_boundary_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("'()+_,-./:=? ", c) != nullptr;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    const std::size_t semicolon = content_type.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    std::optional<std::string> boundary;
    // For "multipart/form-data; boundary=\"a:b\"" the lambda receives key "boundary" and text
    // "a:b", which passes every check below.
    const bool well_formed = each_parameter(content_type.substr(semicolon), [&](std::string_view key, std::string& text) {
        if (same_word(key, "boundary") && !boundary) boundary = std::move(text);
    });
    if (!well_formed || !boundary || boundary->empty() || boundary->size() > MultipartParser::kMaxBoundaryBytes ||
        boundary->back() == ' ') {
        return std::nullopt;
    }
    for (const char c : *boundary) {
        // The explicit '\0' test is needed because strchr finds the string's own terminator, so
        // is_boundary_char('\0') would be true.
        if (c == '\0' || !is_boundary_char(c)) return std::nullopt;
    }
    return boundary;
}

MultipartParser::MultipartParser(std::string_view boundary, MultipartSink& sink)
    : sink_(sink), delimiter_("\r\n--" + std::string(boundary)) {
    // The body's first delimiter may come without the CRLF before it.
    matched_ = 2;
}

bool MultipartParser::feed(const char* data, std::size_t size) {
    std::size_t at = 0;
    // Once the closing delimiter is seen, the loop stops and the remaining bytes, the epilogue,
    // are dropped; feed still returns true.
    while (at < size && state_ != State::refused && state_ != State::epilogue) {
        const char c = data[at];
        bool found = false;
        switch (state_) {
            case State::preamble:
            case State::body:
                // scan and take_header report how many bytes they consumed, so `continue` skips
                // the single-byte ++at used by the other states.
                at += scan(data + at, size - at, state_ == State::body, found);
                if (found) state_ = State::after_delimiter;
                continue;
            case State::header:
                at += take_header(data + at, size - at);
                continue;
            case State::after_delimiter:
                if (c == '-') {
                    state_ = State::closing;
                } else if (is_space(c)) {
                    state_ = State::padding;
                } else if (c == '\r') {
                    state_ = State::line_feed;
                } else {
                    refuse(kMalformed);
                }
                break;
            case State::closing:
                if (c == '-') {
                    state_ = State::epilogue;
                } else {
                    refuse(kMalformed);
                }
                break;
            case State::padding:
                if (c == '\r') {
                    state_ = State::line_feed;
                } else if (!is_space(c)) {
                    refuse(kMalformed);
                }
                break;
            case State::line_feed:
                if (c != '\n') {
                    refuse(kMalformed);
                } else if (++parts_ > kMaxParts) {
                    refuse("表单字段过多");
                } else {
                    state_ = State::header;
                    header_lines_ = 0;
                    name_.reset();
                }
                break;
            case State::epilogue:
            case State::refused:
                break;
        }
        // Every other state consumes exactly one byte per iteration, so a delimiter's tail can be
        // split across feed calls.
        ++at;
    }
    return state_ != State::refused;
}

// Looks for the delimiter, handing the bytes before it to the part when `keep`. Bytes that may
// begin a delimiter are withheld until the next ones tell; since a boundary holds no CR, a
// delimiter can only begin at a CR, so on a mismatch the withheld bytes are all part bytes.
std::size_t MultipartParser::scan(const char* data, std::size_t size, bool keep, bool& found) {
    std::size_t at = 0;
    while (at < size) {
        // With no partial match, memchr jumps to the next CR and hands the whole run before it to
        // the part in one append.
        if (matched_ == 0) {
            const void* cr = std::memchr(data + at, '\r', size - at);
            const std::size_t run_end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : size;
            if (keep && run_end > at) sink_.append(data + at, run_end - at);
            if (run_end == size) return size;
            matched_ = 1;
            at = run_end + 1;
        } else if (data[at] == delimiter_[matched_]) {
            ++at;
            if (++matched_ == delimiter_.size()) {
                matched_ = 0;
                found = true;
                return at;
            }
        } else {
            // On a mismatch the withheld prefix is released as part bytes, and `at` is not
            // advanced, so the current byte is rechecked from matched_ 0; a CR there can start a
            // new match.
            if (keep) sink_.append(delimiter_.data(), matched_);
            matched_ = 0;
        }
    }
    return at;
}

std::size_t MultipartParser::take_header(const char* data, std::size_t size) {
    const void* lf = std::memchr(data, '\n', size);
    const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
    // line_ gathers a line across pieces; the +1 allows for the CR, so a 4096-byte line plus CR
    // passes and one more byte is refused.
    if (line_.size() + end > kMaxHeaderLineBytes + 1) {  // + its CR
        refuse("表单字段的头部过长");
        return size;
    }
    line_.append(data, end);
    if (!lf) return size;
    end_header_line();
    return end + 1;
}

void MultipartParser::end_header_line() {
    // line_ is emptied before any return so a refused or finished line holds no memory.
    std::string line = std::exchange(line_, {});
    if (line.empty() || line.back() != '\r') return refuse(kMalformed);
    line.pop_back();
    if (line.empty()) return begin_part();
    if (++header_lines_ > kMaxHeaderLines) return refuse("表单字段的头部过多");
    const std::size_t colon = line.find(':');
    // A leading space or tab would be an obsolete folded continuation; it is refused, as is a line
    // without a colon.
    if (colon == std::string::npos || is_space(line.front())) return refuse(kMalformed);
    const std::string_view field = trimmed(std::string_view(line).substr(0, colon));
    const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
    if (same_word(field, "Content-Disposition")) {
        if (name_) return refuse(kMalformed);  // two names for one part
        name_ = form_data_name(value);
        if (!name_) return refuse("表单字段缺少名称");
    } else if (same_word(field, "Content-Type") && starts_with_word(value, "multipart/")) {
        return refuse("表单字段不能是嵌套的 multipart 内容");
    }
}

void MultipartParser::begin_part() {
    // Reached at the blank line ending a part header, so a part needs a Content-Disposition with a
    // name before its body starts.
    if (!name_) return refuse("表单字段缺少名称");
    sink_.begin_part(*name_);
    name_.reset();
    state_ = State::body;
}

void MultipartParser::refuse(std::string why) {
    state_ = State::refused;
    refusal_ = std::move(why);
    line_ = std::string();
    name_.reset();
}

std::optional<std::string> MultipartParser::finish() const {
    // Only reaching the closing "--" counts as a complete form; a body ending in the preamble, a
    // header or a part is malformed.
    if (state_ == State::epilogue) return std::nullopt;
    if (state_ == State::refused) return refusal_;
    return std::string(kMalformed);
}

// Counts string capacities rather than sizes, since cleared strings can keep their allocations.
std::size_t MultipartParser::held_bytes() const {
    return sizeof *this + delimiter_.capacity() + line_.capacity() + (name_ ? name_->capacity() : 0) +
           refusal_.capacity();
}

}  // namespace tessavane::server
