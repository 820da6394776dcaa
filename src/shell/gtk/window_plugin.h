#pragma once
// The window plugin's queries about the main window, answered from GTK.

#include <gtk/gtk.h>

#include "shell/command_call.h"

namespace tessavane::shell::gtk {

// Handles the window queries GTK can answer (title, sizes, positions, states, theme, the toggle
// of maximisation); false for the others (monitors, cursor). Main thread only.
bool handle_window_plugin(GtkWindow* window, CommandCall& call);

}  // namespace tessavane::shell::gtk
