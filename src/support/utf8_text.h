#pragma once
// Texts that leave the native core as JSON strings must be valid UTF-8; file names on Linux are
// only bytes.

#include <string>
#include <string_view>

namespace tessavane {

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart,
// as the Unicode standard recommends).
std::string valid_utf8(std::string_view bytes);

}  // namespace tessavane
