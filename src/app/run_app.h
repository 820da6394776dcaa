#pragma once

#include <functional>

#include "app/app_context.h"
#include "app/context_builder.h"
#include "assets/asset_table.h"
#include "shell/shell_builder.h"
#include "support/result.h"

namespace tessavane {

using ContextBuilder = std::function<Result<AppContext>(assets::AssetTable)>;

// The road from process entry to the running event loop. Returns only when the shell's run ended
// without error; every failure on the way ends the process with exit code 101.
void run_app(shell::ShellBackend& backend, assets::AssetTable table,
             const ContextBuilder& build_context = build_app_context);

// The whole body of the context thread.
Result<AppContext> context_thread_body(assets::AssetTable table, const ContextBuilder& build_context);

}  // namespace tessavane
