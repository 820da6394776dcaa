#pragma once
// The per-run key the shell gives the page at document start; every command request must carry it.

#include <string>
#include <string_view>

namespace tessavane::shell {

// 128 random bits as 32 lowercase hex digits.
std::string new_invoke_key();

// Compares in time independent of where the texts differ.
bool invoke_keys_equal(std::string_view a, std::string_view b);

}  // namespace tessavane::shell
