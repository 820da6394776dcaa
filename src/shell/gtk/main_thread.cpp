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
  GMainContext* main_context = g_main_context_default();
  // Only the thread running the loop owns the default context. Any other thread queues the work,
  // also after the loop has ended: then it never runs, rather than running on the wrong thread.
  if (g_main_context_is_owner(main_context)) {
    work();
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &run_once, new std::function<void()>(std::move(work)), &free_work);
  g_source_attach(source, main_context);
  g_source_unref(source);
}

}  // namespace tessavane::shell::gtk
