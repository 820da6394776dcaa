#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace tessavane::shell::gtk {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main_thread(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_once, new std::function<void()>(std::move(work)),
                             &free_work);
}

}  // namespace tessavane::shell::gtk
