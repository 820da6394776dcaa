#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessavane::server {

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// What a Range header asks of a body of `size` bytes.
struct RangeRequest {
    enum class Kind { whole, one, refused } kind = Kind::whole;
    ByteRange range;
};

// One "bytes=" range (first-last, first- or -suffix) gives that range; a header that is not a
// byte range gives the whole body; several ranges, or one that lies outside the body, are
// refused (416), so a request can never ask for more bytes than the body has.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

}  // namespace tessavane::server
