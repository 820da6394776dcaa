#pragma once

#include <string>

namespace tessavane::io {

// "<system message> (os error <code>)": the text every native command reports for a failed file
// operation that the operating system refused.
std::string io_error_text(int os_error);

}  // namespace tessavane::io
