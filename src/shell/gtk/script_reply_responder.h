#pragma once
// Answers one page request through WebKit's script-message reply, from any thread.

#include <memory>

#include <webkit2/webkit2.h>

#include "shell/command_call.h"

namespace tessavane::shell::gtk {

// Takes a reference on the reply; the answer is handed to the main thread, where WebKit wants it.
// A responder dropped without an answer rejects the call, so that no page promise hangs.
std::unique_ptr<Responder> make_reply_responder(WebKitScriptMessageReply* reply);

}  // namespace tessavane::shell::gtk
