// Reads every command's parameters, in its reading order, out of arbitrary call arguments: JSON
// text the page might send, or raw bytes. Nothing may crash or throw, every failure must carry the
// argument-error form, and every answer text must survive the shell's JSON writer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/argument_reader.h"

namespace {

using tessavane::Status;
using tessavane::bridge::ArgumentReader;

enum class Type { kText, kBytes, kU32, kOptionalU64 };

struct Parameter {
  std::string_view key;
  Type type;
};

struct Command {
  std::string_view name;
  std::vector<Parameter> parameters;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"stream_save_open", {{"path", Type::kText}}},
      {"stream_save_write_chunk", {{"chunk", Type::kBytes}}},
      {"stream_decrypt_open", {{"path", Type::kText}, {"aesKey", Type::kBytes}, {"fileId", Type::kText}}},
      {"stream_decrypt_append_ciphertext", {{"data", Type::kBytes}}},
      {"stream_decrypt_flush_chunk", {{"chunkIndex", Type::kU32}}},
      {"derive_key_pbkdf2", {{"passwordBase64", Type::kText}, {"saltBase64", Type::kText}, {"iterations", Type::kU32}}},
      {"stream_decrypt_batch",
       {{"path", Type::kText}, {"aesKey", Type::kBytes}, {"fileId", Type::kText}, {"baseUrl", Type::kText},
        {"authHeader", Type::kText}, {"totalChunks", Type::kU32}, {"expectedPlainSize", Type::kOptionalU64}}},
      {"stream_decrypt_fetch_and_flush", {{"chunkIndex", Type::kU32}, {"url", Type::kText}, {"authHeader", Type::kText}}},
  };
  return table;
}

// The answer as the shell sends it; must never throw, whatever bytes the text holds.
void dump_as_the_shell_does(const nlohmann::json& answer) {
  (void)answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class T>
Status checked(const tessavane::Result<T>& read, std::string_view key, std::string_view command) {
  if (read) return {};
  const std::string& text = read.error().text;
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  if (text.compare(0, prefix.size(), prefix) != 0) std::abort();
  dump_as_the_shell_does(nlohmann::json(text));
  return read.error();
}

Status read_parameter(const ArgumentReader& reader, const Command& command, const Parameter& parameter) {
  switch (parameter.type) {
    case Type::kText: {
      auto read = reader.text(parameter.key);
      if (read) dump_as_the_shell_does(nlohmann::json(*read));
      return checked(read, parameter.key, command.name);
    }
    case Type::kBytes:
      return checked(reader.bytes(parameter.key), parameter.key, command.name);
    case Type::kU32:
      return checked(reader.u32(parameter.key), parameter.key, command.name);
    case Type::kOptionalU64:
      return checked(reader.optional_u64(parameter.key), parameter.key, command.name);
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the transport: mostly JSON text, sometimes a raw bytes payload.
  tessavane::shell::CommandArgs args;
  if (data[0] == 0xFF) {
    args = tessavane::shell::RawBytes(data + 1, data + size);
  } else {
    auto parsed = nlohmann::json::parse(data + 1, data + size, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return 0;
    args = std::move(parsed);
  }
  for (const Command& command : commands()) {
    ArgumentReader reader(command.name, args);
    for (const Parameter& parameter : command.parameters) {
      if (!read_parameter(reader, command, parameter)) break;  // the first failure ends the reading
    }
  }
  return 0;
}
