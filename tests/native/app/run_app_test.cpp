/*
 * Drives run_app through a headless shell: a working run hands over the default context, with its
 * identifier and a managed StreamWriteState, while a failing context builder, a failing shell run
 * or a state registered twice ends the process with code 101 and the error text.
 */
#include "app/run_app.h"

#include <gtest/gtest.h>

#include "commands/stream_write_state.h"
#include "shell/headless/headless_shell.h"

namespace tessavane {
namespace {

TEST(RunApp, HandsTheBuiltContextToTheShellAndReturns) {
  bool ran = false;
  shell::HeadlessShell shell([&](shell::HeadlessApp& app, const AppContext& context) -> Status {
    ran = true;
    EXPECT_EQ(context.config.identifier, "com.tessavane");
    EXPECT_NE(app.states().get<StreamWriteState>(), nullptr);
    return {};
  });
  // With no builder given, run_app uses its default one.
  run_app(shell, assets::AssetTable{});
  EXPECT_TRUE(ran);
}

TEST(RunAppDeathTest, FailingContextBuilderEndsWith101) {
  shell::HeadlessShell shell;
  auto failing = [](assets::AssetTable) -> Result<AppContext> { return error("broken configuration"); };
  // The builder's own error is printed first, then the note that the context failed.
  EXPECT_EXIT(run_app(shell, assets::AssetTable{}, failing), testing::ExitedWithCode(101),
              "broken configuration(.|\n)*context failed during its creation");
}

TEST(RunAppDeathTest, FailingShellRunEndsWith101) {
  shell::HeadlessShell shell([](shell::HeadlessApp&, const AppContext&) -> Status { return error("no display"); });
  EXPECT_EXIT(run_app(shell, assets::AssetTable{}), testing::ExitedWithCode(101), "no display");
}

// Registration by type allows one state per type; a second manage of the same type is fatal.
TEST(RunAppDeathTest, RegisteringAStateTwiceIsFatal) {
  shell::ShellBuilder builder;
  builder.manage(std::make_unique<StreamWriteState>());
  EXPECT_EXIT(builder.manage(std::make_unique<StreamWriteState>()), testing::ExitedWithCode(101),
              "state for type 'tessavane::StreamWriteState' is already being managed");
}

}  // namespace
}  // namespace tessavane
