/*
 * Reads a single-range Range header against a body size and turns it into an offset and length
 * kept inside the body, or into a refusal.
 */
#include "http/byte_range.h"

#include "codec/identifiers.h"

namespace tessavane::server {

namespace {

RangeRequest refused() { return {RangeRequest::Kind::refused, {}}; }

}  // namespace

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
    header = trim(header);
    constexpr std::string_view unit = "bytes=";
    if (header.substr(0, unit.size()) != unit) return {};  // another unit: ignored, as the standard allows
    const std::string_view wanted = trim(header.substr(unit.size()));
    if (wanted.find(',') != std::string_view::npos) return refused();
    const auto dash = wanted.find('-');
    if (dash == std::string_view::npos) return refused();
    const std::string_view first_text = trim(wanted.substr(0, dash));
    const std::string_view last_text = trim(wanted.substr(dash + 1));
    const auto first = first_text.empty() ? std::optional<std::int64_t>() : parse_decimal(first_text, 15);
    const auto last = last_text.empty() ? std::optional<std::int64_t>() : parse_decimal(last_text, 15);
    // Each side that is present must parse, and at least one side must be present; "bytes=-" and
    // "bytes=5-x" are refused.
    if ((!first_text.empty() && !first) || (!last_text.empty() && !last) || (!first && !last)) return refused();

    if (!first) {  // the last n bytes
        const auto suffix = static_cast<std::uint64_t>(*last);
        // A zero suffix or an empty body has no bytes to give; with size 100, "-30" gives offset
        // 70 and length 30, and "-500" is cut to all 100 bytes from offset 0.
        if (suffix == 0 || size == 0) return refused();
        const std::uint64_t length = suffix < size ? suffix : size;
        return {RangeRequest::Kind::one, {size - length, length}};
    }
    const auto from = static_cast<std::uint64_t>(*first);
    // A start at or past the end is refused, while an end past it is cut back: size 100 and
    // "bytes=90-200" give offset 90, length 10, and "bytes=90-" runs to byte 99.
    if (from >= size) return refused();
    std::uint64_t to = last ? static_cast<std::uint64_t>(*last) : size - 1;
    if (to < from) return refused();
    if (to >= size) to = size - 1;
    return {RangeRequest::Kind::one, {from, to - from + 1}};
}

}  // namespace tessavane::server
