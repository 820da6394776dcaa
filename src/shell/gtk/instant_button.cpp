#include "shell/gtk/instant_button.h"

namespace tessavane::shell::gtk {
namespace {

struct InstantButton {
  GtkButton parent;
  guint pending_click;  // the idle source of a click not yet made, or 0
};

struct InstantButtonClass {
  GtkButtonClass parent_class;
};

G_DEFINE_TYPE(InstantButton, instant_button, GTK_TYPE_BUTTON)

// The click is made from the loop rather than inside the activation: a file chooser activates the
// button from the middle of its own name check and goes on using its widgets afterwards, and the
// click's answer closes the dialog.
gboolean click_now(gpointer data) {
  auto* self = static_cast<InstantButton*>(data);
  self->pending_click = 0;
  GtkWidget* widget = GTK_WIDGET(self);
  if (!gtk_widget_in_destruction(widget) && gtk_widget_get_parent(widget)) gtk_button_clicked(GTK_BUTTON(self));
  return G_SOURCE_REMOVE;
}

void instant_button_activate(GtkButton* button) {
  auto* self = reinterpret_cast<InstantButton*>(button);
  if (self->pending_click != 0) return;
  self->pending_click = g_idle_add_full(G_PRIORITY_HIGH_IDLE, click_now, g_object_ref(button), g_object_unref);
}

void instant_button_class_init(InstantButtonClass* klass) {
  GTK_BUTTON_CLASS(klass)->activate = instant_button_activate;
}

void instant_button_init(InstantButton* self) { self->pending_click = 0; }

}  // namespace

GtkWidget* add_instant_button(GtkDialog* dialog, const char* label, gint response) {
  GtkWidget* button = GTK_WIDGET(g_object_new(instant_button_get_type(), "label", label, "use-underline", TRUE,
                                              "can-default", TRUE, nullptr));
  gtk_widget_show(button);
  gtk_dialog_add_action_widget(dialog, button, response);
  return button;
}

}  // namespace tessavane::shell::gtk
