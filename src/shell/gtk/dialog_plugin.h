#pragma once
// The dialog plugin on GTK: save, open, message, ask and confirm. Every dialog is answered
// asynchronously; the event loop keeps running while it is open.

#include <gtk/gtk.h>

#include "shell/command_call.h"

namespace tessavane::shell::gtk {

// Handles save, open, message, ask and confirm; false for any other command. Main thread only.
bool handle_dialog_plugin(GtkWindow* parent, CommandCall& call);

}  // namespace tessavane::shell::gtk
