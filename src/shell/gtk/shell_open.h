#pragma once
// Opening links in the system: the shell plugin's "open" and new-window links of the page.

#include <string_view>

#include <gtk/gtk.h>

#include "shell/command_call.h"
#include "support/result.h"

namespace tessavane::shell::gtk {

// Hands an http, https, mailto or tel link to the system's handler; refuses any other.
Status open_link_in_system(GtkWindow* parent, std::string_view uri);

// Handles "open" ({"path": link}); false for any other command (running programs is not ours).
bool handle_shell_plugin(GtkWindow* parent, CommandCall& call);

}  // namespace tessavane::shell::gtk
