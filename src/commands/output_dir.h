#pragma once
// The folder meant for decrypted files: "decrypted" under the application's local data folder.

#include <string>

#include "shell/app_handle.h"
#include "support/result.h"

namespace tessavane {

// Creates the folder with its parents when missing and answers its path, ending in one "/".
Result<std::string> get_decrypt_output_dir(shell::AppHandle& app);

}  // namespace tessavane
