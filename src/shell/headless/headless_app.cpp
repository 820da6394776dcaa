/*
 * Runs commands and records events without a window, for tests. invoke wraps a std::promise in a
 * PromiseResponder, passes the call to the command handler and blocks on the future until some
 * resolve or reject fills it, whether on this thread or in a spawned task. emit appends under a
 * mutex, and events copies the list under the same mutex.
 */
#include "shell/headless/headless_app.h"

#include <future>

#include "support/xdg_dirs.h"

namespace tessavane::shell {
namespace {

// Fills its promise with the first answer; the promise can be set only once.
class PromiseResponder : public Responder {
 public:
  explicit PromiseResponder(std::promise<Answer> promise) : promise_(std::move(promise)) {}
  void resolve(Json value) override { promise_.set_value(Answer{true, std::move(value)}); }
  void reject(Json value) override { promise_.set_value(Answer{false, std::move(value)}); }

 private:
  std::promise<Answer> promise_;
};

}  // namespace

HeadlessApp::HeadlessApp(std::shared_ptr<StateRegistry> states, CommandHandler handler, std::string identifier)
    : states_(std::move(states)), handler_(std::move(handler)), identifier_(std::move(identifier)) {}

HeadlessApp::~HeadlessApp() = default;

Answer HeadlessApp::invoke(const std::string& name, CommandArgs args) {
  std::promise<Answer> promise;
  auto answer = promise.get_future();
  // shared_from_this requires the app to be owned by a shared_ptr, as make_shared in HeadlessShell
  // does.
  CommandCall call{name, std::move(args), shared_from_this(), std::make_unique<PromiseResponder>(std::move(promise))};
  // A missing handler or one that declines the name gets the same "not found" rejection a real
  // shell would give.
  if (!handler_ || !handler_(call)) {
    call.responder->reject(Json("Command " + name + " not found"));
  }
  // Blocks until answered; a responder destroyed unanswered breaks the promise, and get then
  // throws std::future_error.
  return answer.get();
}

std::vector<std::pair<std::string, Json>> HeadlessApp::events() const {
  std::lock_guard<std::mutex> lock(events_mutex_);
  // A copy is returned so callers can read it while tasks keep emitting.
  return events_;
}

void HeadlessApp::emit(std::string_view event, const Json& payload) {
  std::lock_guard<std::mutex> lock(events_mutex_);
  events_.emplace_back(std::string(event), payload);
}

Result<std::filesystem::path> HeadlessApp::app_local_data_dir() const {
  auto base = xdg_data_home();
  if (!base) return std::move(base).take_error();
  // The identifier is appended to the XDG data home; a failure to find that base is passed on
  // unchanged.
  return *base / identifier_;
}

}  // namespace tessavane::shell
