#pragma once
// A shell backend with no window: runs a given script against the built application instead of an
// event loop. Used by tests of the start-up road.

#include <functional>
#include <memory>

#include "app/app_context.h"
#include "shell/headless/headless_app.h"
#include "shell/shell_builder.h"

namespace tessavane::shell {

class HeadlessShell : public ShellBackend {
 public:
  using Script = std::function<Status(HeadlessApp&, const AppContext&)>;

  explicit HeadlessShell(Script script = {}) : script_(std::move(script)) {}

  Status run(ShellBuilder builder, AppContext context) override;

 private:
  Script script_;
};

}  // namespace tessavane::shell
