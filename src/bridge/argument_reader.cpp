/*
 * Looks up each named member in the call's JSON arguments and converts it to the requested C++
 * type, turning every failure into an error that names the key and the command. Numbers pass
 * through unsigned_at_most, which accepts both of nlohmann's integer forms and nothing fractional.
 */
#include "bridge/argument_reader.h"

#include <limits>

#include "bridge/json_mismatch.h"

namespace tessavane::bridge {
namespace {

using shell::Json;

// A JSON integer as an unsigned value no larger than max; nullopt for every other number.
std::optional<std::uint64_t> unsigned_at_most(const Json& value, std::uint64_t max) {
  // nlohmann keeps a parsed non-negative integer as unsigned and a negative one as signed, so both
  // branches are needed; -1 gives nullopt, as does 256 with a max of 0xFF.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= max) return n;
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// The detail for a value that is not an unsigned integer no larger than max.
std::string unsigned_mismatch(const Json& value, std::string_view expected) {
  // Integers of the wrong size are the right type with a wrong value; 1.0 or 1e3 is the wrong type.
  if (value.is_number_integer()) return invalid_value(value, expected);
  return invalid_type(value, expected);
}

}  // namespace

CommandError ArgumentReader::invalid_args(std::string_view key, const std::string& detail) const {
  return error("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + detail);
}

Result<const Json*> ArgumentReader::member(std::string_view key, bool optional) const {
  const Json* object = std::get_if<Json>(&args_);
  // Arguments that arrived as a raw bytes payload hold no JSON in which to look keys up.
  if (!object) {
    return invalid_args(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload");
  }
  // A JSON value that is not an object behaves as if it lacked every key.
  if (object->is_object()) {
    if (auto it = object->find(key); it != object->end()) return &*it;
  }
  // Optional parameters get a null pointer instead of an error.
  if (optional) return static_cast<const Json*>(nullptr);
  return invalid_args(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

Result<std::string> ArgumentReader::text(std::string_view key) const {
  auto found = member(key, false);
  if (!found) return std::move(found).take_error();
  const Json& value = **found;
  if (!value.is_string()) return invalid_args(key, invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::vector<std::uint8_t>> ArgumentReader::bytes(std::string_view key) const {
  auto found = member(key, false);
  if (!found) return std::move(found).take_error();
  const Json& value = **found;
  if (!value.is_array()) return invalid_args(key, invalid_type(value, "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const Json& element : value) {
    auto byte = unsigned_at_most(element, 0xFF);
    if (!byte) {
      // The element's index equals bytes.size() because every earlier element was appended; for
      // [1, 300] the error names element 1.
      return invalid_args(key, unsigned_mismatch(element, "u8") + " (element " + std::to_string(bytes.size()) + ")");
    }
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

Result<std::uint32_t> ArgumentReader::u32(std::string_view key) const {
  auto found = member(key, false);
  if (!found) return std::move(found).take_error();
  const Json& value = **found;
  // With this limit 4,294,967,296 fails as a wrong value, while 4.0 fails as a wrong type.
  auto number = unsigned_at_most(value, std::numeric_limits<std::uint32_t>::max());
  if (!number) return invalid_args(key, unsigned_mismatch(value, "u32"));
  return static_cast<std::uint32_t>(*number);
}

Result<std::optional<std::uint64_t>> ArgumentReader::optional_u64(std::string_view key) const {
  auto found = member(key, true);
  if (!found) return std::move(found).take_error();
  const Json* value = *found;
  // A JSON null counts the same as an absent key.
  if (!value || value->is_null()) return std::optional<std::uint64_t>{};
  auto number = unsigned_at_most(*value, std::numeric_limits<std::uint64_t>::max());
  if (!number) return invalid_args(key, unsigned_mismatch(*value, "u64"));
  return std::optional<std::uint64_t>(*number);
}

}  // namespace tessavane::bridge
