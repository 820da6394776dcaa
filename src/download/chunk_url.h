#pragma once
// Where one encrypted chunk of a transfer lives on the transfer server.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessavane::download {

// The base URL with every trailing "/" removed; nothing else is trimmed.
std::string without_trailing_slashes(std::string_view base_url);

// Every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") as %XX, so that a
// file id can only ever be one path segment ("." and ".." are encoded whole). A UUID passes
// unchanged.
std::string percent_encode_segment(std::string_view segment);

// base_url + "/files/download/" + encoded file id + "/chunk/" + index. base_url is used as given.
std::string chunk_url(std::string_view base_url, std::string_view file_id, std::uint32_t index);

}  // namespace tessavane::download
