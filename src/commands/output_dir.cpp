#include "commands/output_dir.h"

#include <filesystem>
#include <system_error>

#include "io/io_error_text.h"
#include "support/utf8_text.h"

namespace tessavane {

Result<std::string> get_decrypt_output_dir(shell::AppHandle& app) {
  auto data_dir = app.app_local_data_dir();
  if (!data_dir) return error("unknown path");
  const std::filesystem::path folder = *data_dir / "decrypted";

  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) return error(io::io_error_text(failure.value()));

  // Folder names are bytes on Linux; the answer is a JSON string, so it must be valid UTF-8.
  std::string text = valid_utf8(folder.native());
  if (text.empty() || text.back() != '/') text.push_back('/');
  return text;
}

}  // namespace tessavane
