/*
 * Builds a JSON array with one number per byte, reserving its full length before filling it.
 */
#include "bridge/answer_json.h"

namespace tessavane::bridge {

nlohmann::json bytes_json(std::span<const std::uint8_t> bytes) {
  nlohmann::json array = nlohmann::json::array();
  array.get_ref<nlohmann::json::array_t&>().reserve(bytes.size());
  for (std::uint8_t byte : bytes) array.push_back(byte);
  return array;
}

}  // namespace tessavane::bridge
