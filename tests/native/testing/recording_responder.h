#pragma once
// A responder that keeps what a command answered, for tests that call plugins and the router
// directly.

#include <memory>
#include <string>
#include <utility>

#include "shell/command_call.h"

namespace tessavane::testing {

struct RecordedAnswer {
  bool handled = false;   // the plugin took the call (set by the test from the plugin's return)
  bool answered = false;  // resolve or reject was called
  bool ok = false;
  shell::Json value;
};

class RecordingResponder : public shell::Responder {
 public:
  explicit RecordingResponder(RecordedAnswer& out) : out_(out) {}
  void resolve(shell::Json v) override { answer(true, std::move(v)); }
  void reject(shell::Json v) override { answer(false, std::move(v)); }

 private:
  void answer(bool ok, shell::Json v) {
    out_.answered = true;
    out_.ok = ok;
    out_.value = std::move(v);
  }

  RecordedAnswer& out_;
};

// A call of `command` whose answer lands in `out`.
inline shell::CommandCall recorded_call(const std::string& command, shell::Json args,
                                        std::shared_ptr<shell::AppHandle> app, RecordedAnswer& out) {
  return shell::CommandCall{command, std::move(args), std::move(app), std::make_unique<RecordingResponder>(out)};
}

}  // namespace tessavane::testing
