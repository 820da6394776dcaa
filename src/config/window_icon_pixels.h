#pragma once

#include <cstdint>
#include <span>

namespace tessavane::config {

// Raw 8-bit RGBA pixels of the 32 × 32 window icon (generated from config/icons/32x32.rgba).
std::span<const std::uint8_t> window_icon_pixels();

}  // namespace tessavane::config
