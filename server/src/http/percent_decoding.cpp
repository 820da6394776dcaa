/*
 * Turns each percent escape into its byte in one pass, copying "%00" and any "%" without two hex
 * digits after it unchanged.
 */
#include "http/percent_decoding.h"

namespace tessavane::server {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Two characters must follow the "%": in "a%4" (size 3) the "%" sits at 1, 1 + 2 < 3
        // fails, and "%4" is copied as written.
        const int high = text[at] == '%' && at + 2 < text.size() ? hex_value(text[at + 1]) : -1;
        const int low = high >= 0 ? hex_value(text[at + 2]) : -1;
        // high | low is zero only for "%00", which goes to the copy branch.
        if (low >= 0 && (high | low) != 0) {
            out += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

}  // namespace tessavane::server
