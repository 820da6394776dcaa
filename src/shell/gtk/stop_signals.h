#pragma once
// The stop signals of a session (SIGTERM from a logout or `kill`, SIGINT from Ctrl-C in a terminal,
// SIGHUP from a closed terminal), taken on the main loop so that the program ends as it does when
// its window is closed, instead of dying with its downloads' staged files left on disk.

#include <functional>
#include <vector>

#include <glib.h>

namespace tessavane::shell::gtk {

class StopSignals {
 public:
  // From now on each stop signal runs `on_stop` on the main thread, while the main loop runs; a
  // signal that arrives while it does not is taken and dropped. A signal the program was started
  // with ignored (nohup) stays ignored.
  explicit StopSignals(std::function<void()> on_stop);
  // The signals end the process again, as the system's defaults do.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static gboolean on_signal(gpointer self);

  std::function<void()> on_stop_;
  std::vector<guint> sources_;
};

}  // namespace tessavane::shell::gtk
