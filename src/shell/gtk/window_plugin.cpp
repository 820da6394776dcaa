/*
 * Answers the window plugin's queries about the main GTK window. A static table maps each command
 * name to a function of the window that returns its JSON answer, and handle_window_plugin looks
 * the call's name up, rejects when there is no window, and resolves with the function's result.
 * Sizes and positions are multiplied by the widget's scale factor, and states read from the
 * GdkWindow fall back to zero when the window has none.
 */
#include "shell/gtk/window_plugin.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace tessavane::shell::gtk {
namespace {

using Query = std::function<Json(GtkWindow*)>;

// GTK reports sizes in logical pixels; this factor converts them, e.g. a 2× screen doubles them.
int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // Without a GdkWindow (not yet realized) no state flag is set, so every is_* state query below
  // answers false.
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// Sizes and positions in physical pixels, as the page's other size queries report them.
Json size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }
// Same conversion as sizes, e.g. origin (100, 50) at scale 2 becomes {"x":200,"y":100}.
Json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

bool prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  // Both properties are read in one call; the theme name comes back as a newly allocated copy that
  // must be freed.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  // Matches only lowercase "dark" in the name, e.g. "Adwaita-dark"; dark is reported if either the
  // preference or the name says so.
  bool named_dark = theme && std::strstr(theme, "dark") != nullptr;
  g_free(theme);
  return dark || named_dark;
}

// Built once and shared; the std::less<> comparator lets find take the call's name without
// building a new key.
const std::map<std::string, Query, std::less<>>& queries() {
  static const std::map<std::string, Query, std::less<>> table{
      {"title", [](GtkWindow* w) { return Json(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""); }},
      {"inner_size",
       [](GtkWindow* w) {
         // The inner size is the child's allocation (the page's view) when there is one, else the
         // whole window's, e.g. 800×600 at scale 2 gives {"width":1600,"height":1200}.
         GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
         GtkAllocation a{};
         gtk_widget_get_allocation(child ? child : GTK_WIDGET(w), &a);
         return size_json(a.width, a.height, scale_of(w));
       }},
      {"outer_size",
       [](GtkWindow* w) {
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
         GdkRectangle frame{};
         // The frame extents include the decorations; with no GdkWindow the zeroed rectangle is
         // reported as 0×0.
         if (gdk) gdk_window_get_frame_extents(gdk, &frame);
         return size_json(frame.width, frame.height, scale_of(w));
       }},
      {"inner_position",
       [](GtkWindow* w) {
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
         int x = 0, y = 0;
         // The origin is the client area's top-left in root coordinates; unrealized windows report
         // (0, 0).
         if (gdk) gdk_window_get_origin(gdk, &x, &y);
         return position_json(x, y, scale_of(w));
       }},
      {"outer_position",
       [](GtkWindow* w) {
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
         GdkRectangle frame{};
         if (gdk) gdk_window_get_frame_extents(gdk, &frame);
         // The frame's top-left, where the outer_size rectangle starts.
         return position_json(frame.x, frame.y, scale_of(w));
       }},
      {"scale_factor", [](GtkWindow* w) { return Json(static_cast<double>(scale_of(w))); }},
      {"is_maximized", [](GtkWindow* w) { return Json(gtk_window_is_maximized(w) == TRUE); }},
      {"is_minimized", [](GtkWindow* w) { return Json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
      {"is_fullscreen", [](GtkWindow* w) { return Json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }},
      {"is_focused", [](GtkWindow* w) { return Json(gtk_window_has_toplevel_focus(w) == TRUE); }},
      {"is_visible", [](GtkWindow* w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w)) == TRUE); }},
      {"is_enabled", [](GtkWindow* w) { return Json(gtk_widget_get_sensitive(GTK_WIDGET(w)) == TRUE); }},
      {"is_resizable", [](GtkWindow* w) { return Json(gtk_window_get_resizable(w) == TRUE); }},
      {"is_decorated", [](GtkWindow* w) { return Json(gtk_window_get_decorated(w) == TRUE); }},
      {"is_closable", [](GtkWindow* w) { return Json(gtk_window_get_deletable(w) == TRUE); }},
      {"is_maximizable", [](GtkWindow* w) { return Json(gtk_window_get_resizable(w) == TRUE); }},
      {"is_minimizable", [](GtkWindow*) { return Json(true); }},
      {"is_always_on_top", [](GtkWindow* w) { return Json((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0); }},
      {"theme", [](GtkWindow*) { return Json(prefers_dark() ? "dark" : "light"); }},
      {"get_all_windows", [](GtkWindow*) { return Json::array({"main"}); }},
      {"internal_toggle_maximize",
       [](GtkWindow* w) {
         // The toggle answers null; the window's state changes afterwards through GTK, not in the
         // answer.
         if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
         else gtk_window_maximize(w);
         return Json();
       }},
  };
  return table;
}

}  // namespace

// Unknown names return false so other plugins can take them; only names in the table are answered
// here.
bool handle_window_plugin(GtkWindow* window, CommandCall& call) {
  auto it = queries().find(call.name);
  if (it == queries().end()) return false;
  // The window check comes after the lookup, so a missing window still lets foreign commands pass
  // on.
  if (!window) {
    call.responder->reject(Json("the window is gone"));
    return true;
  }
  call.responder->resolve(it->second(window));
  return true;
}

}  // namespace tessavane::shell::gtk
