/*
 * Hands links from the page to the desktop's URI handler. open_link_in_system checks the link
 * against is_openable_link before GTK is asked, and handle_shell_plugin serves the shell plugin's
 * "open" command on top of it, validating the arguments and turning a Status into resolve or
 * reject.
 */
#include "shell/gtk/shell_open.h"

#include <string>

#include "shell/link_policy.h"

namespace tessavane::shell::gtk {

Status open_link_in_system(GtkWindow* parent, std::string_view uri) {
  // The copy gives a NUL-terminated string for c_str, which a string_view does not promise.
  std::string link(uri);
  if (!is_openable_link(link)) return error("the shell opens only http, https, mailto and tel links");
  GError* err = nullptr;
  if (!gtk_show_uri_on_window(parent, link.c_str(), GDK_CURRENT_TIME, &err)) {
    // The message is copied before the GError is freed, and a failure with no GError still gets a
    // text.
    std::string message = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return error("unable to open the link: " + message);
  }
  return {};
}

bool handle_shell_plugin(GtkWindow* parent, CommandCall& call) {
  // Returning false leaves any other command for other handlers.
  if (call.name != "open") return false;
  const Json* args = std::get_if<Json>(&call.args);
  if (!args || !args->is_object() || !args->contains("path") || !(*args)["path"].is_string()) {
    call.responder->reject(Json("invalid args `path` for command `open`: expected a link text"));
    return true;
  }
  // A null "with" is accepted as absent; any other value is refused before anything is opened.
  if (auto with = args->find("with"); with != args->end() && !with->is_null()) {
    call.responder->reject(Json("opening a link with a chosen program is not supported"));
    return true;
  }
  auto opened = open_link_in_system(parent, (*args)["path"].get<std::string>());
  // Success resolves with JSON null.
  if (opened) call.responder->resolve(Json());
  else call.responder->reject(Json(opened.error().text));
  return true;
}

}  // namespace tessavane::shell::gtk
