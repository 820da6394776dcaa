#pragma once

#include <string>
#include <string_view>

namespace tessavane::shell::gtk {

// The page's bridge script with this run's invoke key filled in.
std::string page_bridge_script(std::string_view invoke_key);

}  // namespace tessavane::shell::gtk
