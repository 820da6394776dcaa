#pragma once
// Reads a command's parameters from the JSON object that the page sent, one key at a time, and
// words the failures as the page sees them:
//   "invalid args `<key>` for command `<command>`: <detail>"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_call.h"
#include "support/result.h"

namespace tessavane::bridge {

class ArgumentReader {
 public:
  // Both are borrowed and must outlive the reader.
  ArgumentReader(std::string_view command, const shell::CommandArgs& args) : command_(command), args_(args) {}

  // Any JSON string.
  Result<std::string> text(std::string_view key) const;
  // An array of integers from 0 to 255.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  // An integer from 0 to 4,294,967,295, written without fraction or exponent.
  Result<std::uint32_t> u32(std::string_view key) const;
  // Absent or null: none; else an integer from 0 to 2^64 - 1.
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;

 private:
  // The member named exactly key; null when the object has no such member (or there is no
  // object) and the parameter is optional.
  Result<const shell::Json*> member(std::string_view key, bool optional) const;
  CommandError invalid_args(std::string_view key, const std::string& detail) const;

  std::string_view command_;
  const shell::CommandArgs& args_;
};

}  // namespace tessavane::bridge
