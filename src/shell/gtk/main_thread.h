#pragma once
// Running work on the thread of the GTK event loop.

#include <functional>

namespace tessavane::shell::gtk {

// Runs `work` on the main loop's thread: at once when called there, else as soon as the loop
// turns. Safe from any thread.
void run_on_main_thread(std::function<void()> work);

}  // namespace tessavane::shell::gtk
