#pragma once

#include <string_view>

namespace tessavane::assets {

// The media type the shell serves a file with, chosen by its extension.
std::string_view media_type_for(std::string_view path);

}  // namespace tessavane::assets
