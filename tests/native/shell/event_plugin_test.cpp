/*
 * Tests the event plugin and the app plugin as command handlers. Each call builds a CommandCall
 * with a recording responder and notes whether the handler took the command. listen registers with
 * the EventHub and answers an id that unlisten takes back. emit and emit_to deliver through the
 * headless app, whose recorded events show what reached an existing window. The app plugin answers
 * name, version and identifier from AppConfig and declines anything else.
 */
#include "shell/plugins/event_plugin.h"

#include <gtest/gtest.h>

#include "shell/headless/headless_app.h"
#include "shell/plugins/app_plugin.h"
#include "testing/recording_responder.h"

namespace tessavane::shell {
namespace {

using Answer = tessavane::testing::RecordedAnswer;

class EventPluginTest : public ::testing::Test {
 protected:
  Answer call(const std::string& command, Json args) {
    Answer answer;
    CommandCall c = tessavane::testing::recorded_call(command, std::move(args), app_, answer);
    // The handler's return value says whether it took the command, separately from whether the
    // answer was ok.
    answer.handled = handle_event_plugin(hub_, c);
    return answer;
  }

  EventHub hub_;
  std::shared_ptr<HeadlessApp> app_ =
      std::make_shared<HeadlessApp>(std::make_shared<StateRegistry>(), CommandHandler{}, "com.tessavane");
};

TEST_F(EventPluginTest, ListenUnlistenAndEmit) {
  Answer listened = call("listen", {{"event", "decrypt-progress"}, {"target", {{"kind", "Any"}}}});
  ASSERT_TRUE(listened.ok);
  EXPECT_TRUE(hub_.has_listener("decrypt-progress"));

  EXPECT_TRUE(call("emit", {{"event", "decrypt-progress"}, {"payload", {1, 2}}}).ok);
  EXPECT_TRUE(call("emit_to", {{"target", "main"}, {"event", "decrypt-progress"}, {"payload", {2, 2}}}).ok);
  // A target object naming a WebviewWindow label that does not exist is still answered ok.
  EXPECT_TRUE(call("emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "other"}}}, {"event", "x"}}).ok);
  auto events = app_->events();
  ASSERT_EQ(events.size(), 2u);  // nothing goes to a window that does not exist
  EXPECT_EQ(events[0], std::make_pair(std::string("decrypt-progress"), Json{1, 2}));
  EXPECT_EQ(events[1], std::make_pair(std::string("decrypt-progress"), Json{2, 2}));

  // listen answers the listener id, which unlisten needs together with the event name.
  Json id = listened.value;
  EXPECT_TRUE(call("unlisten", {{"event", "decrypt-progress"}, {"eventId", id}}).ok);
  EXPECT_FALSE(hub_.has_listener("decrypt-progress"));
}

TEST_F(EventPluginTest, RefusesBadNamesAndLeavesOtherCommandsAlone) {
  // A missing or non-string event, an empty name, a name with a space and one with angle brackets
  // are all refused, yet each is still handled by this plugin.
  for (const Json& args : {Json::object(), Json{{"event", 5}}, Json{{"event", ""}}, Json{{"event", "a b"}},
                           Json{{"event", "<script>"}}}) {
    Answer a = call("listen", args);
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.ok) << args;
  }
  EXPECT_FALSE(hub_.has_listener(""));
  // Unlisten with a string id for an event that has no listener fails.
  EXPECT_FALSE(call("unlisten", {{"event", "x"}, {"eventId", "1"}}).ok);
  // emit_filter is not one of this plugin's commands, so it is reported as not handled.
  EXPECT_FALSE(call("emit_filter", {{"event", "x"}}).handled);
  // A name with a scheme, slashes, '-', '_', ':' and digits is valid.
  EXPECT_TRUE(is_valid_event_name("app://a-b/c_d:1"));
}

TEST(AppPlugin, AnswersTheIdentityQueriesOnly) {
  config::AppConfig config;
  config.product_name = "Tessavane";
  config.version = "0.1.0";
  config.identifier = "com.tessavane";
  for (auto [command, expected] : {std::pair{"name", "Tessavane"}, std::pair{"version", "0.1.0"},
                                   std::pair{"identifier", "com.tessavane"}}) {
    Answer a;
    // The app plugin needs no app, so the call carries nullptr.
    CommandCall c = tessavane::testing::recorded_call(command, Json::object(), nullptr, a);
    EXPECT_TRUE(handle_app_plugin(config, c));
    EXPECT_EQ(a.value, expected);
  }
  Answer a;
  CommandCall c = tessavane::testing::recorded_call("bundle_type", Json::object(), nullptr, a);
  // bundle_type is not one of the three identity queries, so it is left unhandled.
  EXPECT_FALSE(handle_app_plugin(config, c));
}

}  // namespace
}  // namespace tessavane::shell
