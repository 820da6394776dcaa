#include "shell/gtk/stop_signals.h"

#include <csignal>

#include <glib-unix.h>

namespace tessavane::shell::gtk {
namespace {

bool ignored_from_start(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    if (ignored_from_start(signal)) continue;
    sources_.push_back(g_unix_signal_add(signal, &StopSignals::on_signal, this));
  }
}

StopSignals::~StopSignals() {
  // GLib gives a signal back to the system's default once its last source is gone.
  for (guint source : sources_) g_source_remove(source);
}

gboolean StopSignals::on_signal(gpointer self) {
  static_cast<StopSignals*>(self)->on_stop_();
  return G_SOURCE_CONTINUE;
}

}  // namespace tessavane::shell::gtk
