#pragma once
// A dialog's answer button that answers the moment it is activated.
//
// A GtkButton activated from the keyboard (Enter on a dialog's default button) is drawn pressed for a
// quarter of a second and only then counts as clicked. A file chooser answered with Enter activates
// its accept button twice, once to check the typed name and once to answer, so its answer arrived
// half a second after the key. This button counts as clicked on the next turn of the event loop.

#include <gtk/gtk.h>

namespace tessavane::shell::gtk {

// Adds the button for `response` under `label` (with mnemonic) to the dialog's action area.
GtkWidget* add_instant_button(GtkDialog* dialog, const char* label, gint response);

}  // namespace tessavane::shell::gtk
