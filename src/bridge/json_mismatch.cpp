#include "bridge/json_mismatch.h"

namespace tessavane::bridge {
namespace {

// Longer texts are described by their length only: the value may be a key sent the wrong way, and
// error texts end up in the page's console.
constexpr std::size_t kLongestQuotedString = 16;

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return "boolean `" + dump(value) + "`";
    case Type::number_integer:
    case Type::number_unsigned:
      return "integer `" + dump(value) + "`";
    case Type::number_float:
      return "floating point `" + dump(value) + "`";
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (text.size() > kLongestQuotedString) return "string of " + std::to_string(text.size()) + " bytes";
      return "string " + dump(value);
    }
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      break;
  }
  return "nothing";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace tessavane::bridge
