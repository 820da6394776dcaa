/*
 * Handles the test-only worker command; any other name returns false and is left unhandled.
 */
#include "test_build/test_commands.h"

#include <memory>
#include <string>

#include "shell/app_handle.h"

namespace tessavane::test_build {

bool test_commands(shell::CommandCall& call) {
  if (call.name != "test_emit_from_worker") return false;
  const shell::Json* args = std::get_if<shell::Json>(&call.args);
  // Raw bytes, a non-object, or missing or mistyped fields are rejected, still returning true
  // because the name matched.
  if (!args || !args->is_object() || !(*args)["event"].is_string() || !(*args)["count"].is_number_unsigned()) {
    call.responder->reject(shell::Json("test_emit_from_worker needs {event, count}"));
    return true;
  }
  std::string event = (*args)["event"].get<std::string>();
  auto count = (*args)["count"].get<std::uint32_t>();
  // The call moves into shared ownership so the spawned task keeps its app and responder alive
  // after this function returns.
  auto shared = std::make_shared<shell::CommandCall>(std::move(call));
  shared->app->spawn([shared, event, count] {
    for (std::uint32_t i = 1; i <= count; ++i) shared->app->emit(event, shell::Json::array({i, count}));
    shared->responder->resolve(shell::Json(count));
  });
  return true;
}

}  // namespace tessavane::test_build
