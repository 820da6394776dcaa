/*
 * Shows GTK dialogs for the dialog plugin's commands. handle_dialog_plugin() picks a file or
 * message dialog by the call's name and builds it from the call's JSON arguments. It then moves
 * the call into a PendingDialog tied to the dialog's "response" signal. on_response() answers the
 * page from the user's choice and destroys the dialog, which frees the PendingDialog. The page's
 * answer therefore arrives later, from the GTK main loop.
 */
#include "shell/gtk/dialog_plugin.h"

#include <memory>
#include <string>

#include "shell/gtk/instant_button.h"

namespace tessavane::shell::gtk {
namespace {

enum class Kind { kSave, kOpen, kMessage, kAsk, kConfirm };

// Holds the call, and with it the responder, from the dialog's creation until its response.
struct PendingDialog {
  Kind kind;
  bool multiple = false;
  CommandCall call;
};

const Json& arguments(const CommandCall& call) {
  static const Json kEmpty = Json::object();
  const Json* args = std::get_if<Json>(&call.args);
  // Raw-byte arguments, and JSON that is not an object, read as an empty object, so every lookup
  // falls back to its default.
  return args && args->is_object() ? *args : kEmpty;
}

// The file dialogs take their settings under "options"; the message dialogs at the top level.
const Json& file_options(const CommandCall& call) {
  const Json& args = arguments(call);
  auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : args;
}

// Returns the first key whose value is a string, skipping values of other types. For example,
// {"okLabel": 3, "okButtonLabel": "Go"} gives "Go".
std::string text_of(const Json& obj, std::initializer_list<const char*> keys, const std::string& fallback) {
  for (const char* key : keys) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

bool flag_of(const Json& obj, const char* key) {
  auto it = obj.find(key);
  // Only a JSON true counts; the string "true" and the number 1 both read as false.
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

std::string take_filename(GFile* file) {
  char* path = g_file_get_path(file);
  // A file with no local path gives an empty string.
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    GFile* file = gtk_file_chooser_get_file(chooser);
    // Nothing chosen gives JSON null rather than an empty string.
    if (!file) return Json();
    Json path(take_filename(file));
    g_object_unref(file);
    return path;
  }
  Json paths = Json::array();
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* f = files; f; f = f->next) paths.push_back(take_filename(G_FILE(f->data)));
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Any other response, such as Cancel or closing the window, counts as declined. File dialogs
  // then answer null, and ask and confirm answer false.
  bool accepted = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  Responder& responder = *pending->call.responder;
  switch (pending->kind) {
    case Kind::kSave:
    case Kind::kOpen:
      responder.resolve(accepted ? chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple) : Json());
      break;
    case Kind::kMessage:
      responder.resolve(Json());
      break;
    case Kind::kAsk:
    case Kind::kConfirm:
      responder.resolve(Json(accepted));
      break;
  }
  // Destroying the dialog disconnects the handler, and its destroy notify deletes the
  // PendingDialog. The call is therefore answered once.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show(GtkWidget* dialog, std::unique_ptr<PendingDialog> pending) {
  // Ownership of the PendingDialog passes to the signal connection, which deletes it through the
  // lambda when it is disconnected.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending.release(),
                        [](gpointer p, GClosure*) { delete static_cast<PendingDialog*>(p); }, GConnectFlags(0));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_of(f, {"name"}, "").c_str());
    auto extensions = f.find("extensions");
    if (extensions != f.end() && extensions->is_array()) {
      for (const auto& ext : *extensions) {
        // An extension "png" becomes the pattern "*.png".
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
  if (default_path.empty()) return;
  // An existing folder becomes the start folder, and no name is proposed.
  if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    return;
  }
  // For "/home/me/out.txt" the chooser starts in "/home/me" and, when saving, proposes "out.txt".
  // A relative "out.txt" only sets the name when saving and has no effect when opening.
  if (g_path_is_absolute(default_path.c_str())) {
    char* folder = g_path_get_dirname(default_path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    g_free(folder);
  }
  if (saving) {
    char* name = g_path_get_basename(default_path.c_str());
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(name);
  }
}

void file_dialog(GtkWindow* parent, Kind kind, CommandCall& call) {
  const Json& options = file_options(call);
  bool saving = kind == Kind::kSave;
  // Folder picking and multiple selection apply only to opening; a save dialog ignores both flags.
  bool directory = !saving && flag_of(options, "directory");
  GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_of(options, {"title"}, saving ? "Save File" : "Open File");
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
  add_instant_button(GTK_DIALOG(dialog), saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // Non-local locations are hidden, so each chosen file has a local path to return.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  bool multiple = !saving && flag_of(options, "multiple");
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  add_filters(chooser, options);
  apply_default_path(chooser, text_of(options, {"defaultPath"}, ""), saving);

  show(dialog, std::make_unique<PendingDialog>(PendingDialog{kind, multiple, std::move(call)}));
}

GtkMessageType message_type(const Json& args) {
  // Any kind other than "warning" or "error" gives an info dialog.
  std::string kind = text_of(args, {"kind"}, "info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void message_dialog(GtkWindow* parent, Kind kind, CommandCall& call) {
  const Json& args = arguments(call);
  // The message goes through "%s", so its text is never read as a format string.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(args),
                                             GTK_BUTTONS_NONE, "%s", text_of(args, {"message"}, "").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_of(args, {"title"}, "Tessavane").c_str());
  if (kind == Kind::kMessage) {
    add_instant_button(GTK_DIALOG(dialog), text_of(args, {"okLabel", "okButtonLabel"}, "OK").c_str(), GTK_RESPONSE_OK);
  } else {
    bool asking = kind == Kind::kAsk;
    // Ask defaults to No/Yes labels and confirm to Cancel/Ok. In both, the affirmative button
    // sends OK, which reads as true.
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          text_of(args, {"cancelLabel", "cancelButtonLabel"}, asking ? "No" : "Cancel").c_str(),
                          GTK_RESPONSE_CANCEL);
    add_instant_button(GTK_DIALOG(dialog), text_of(args, {"okLabel", "okButtonLabel"}, asking ? "Yes" : "Ok").c_str(),
                       GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  show(dialog, std::make_unique<PendingDialog>(PendingDialog{kind, false, std::move(call)}));
}

}  // namespace

bool handle_dialog_plugin(GtkWindow* parent, CommandCall& call) {
  const std::string& command = call.name;
  // When the result is true, the call has been moved into the pending dialog and is answered
  // later. When it is false, the call is left untouched for the caller to reject.
  if (command == "save") file_dialog(parent, Kind::kSave, call);
  else if (command == "open") file_dialog(parent, Kind::kOpen, call);
  else if (command == "message") message_dialog(parent, Kind::kMessage, call);
  else if (command == "ask") message_dialog(parent, Kind::kAsk, call);
  else if (command == "confirm") message_dialog(parent, Kind::kConfirm, call);
  else return false;
  return true;
}

}  // namespace tessavane::shell::gtk
