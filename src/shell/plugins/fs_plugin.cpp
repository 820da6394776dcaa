#include "shell/plugins/fs_plugin.h"

namespace tessavane::shell {

bool handle_fs_plugin(const config::FileAccessScope&, FsResources&, CommandCall&) { return false; }

bool handle_resources_plugin(FsResources& resources, CommandCall& call) {
  if (call.name != "close") return false;
  const Json* args = std::get_if<Json>(&call.args);
  if (!args || !args->is_object() || !args->contains("rid") || !(*args)["rid"].is_number_unsigned()) {
    call.responder->reject(Json("invalid args `rid` for command `close`: expected a resource id"));
    return true;
  }
  if (resources.close((*args)["rid"].get<std::uint32_t>())) call.responder->resolve(Json());
  else call.responder->reject(Json("resource id not found"));
  return true;
}

}  // namespace tessavane::shell
