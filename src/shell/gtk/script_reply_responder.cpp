/*
 * Turns a command's result into the text answer of one WebKit script-message reply, from any
 * thread. make_reply_responder returns a ReplyResponder that holds its own reference on the reply.
 * Its first resolve or reject wraps the value in the ok/value or ok/error envelope and hands the
 * text to the main thread, where it becomes a JS string in a shared context, is returned to the
 * page, and the reference is dropped. Later answers do nothing, and destroying an unanswered
 * responder sends a rejection.
 */
#include "shell/gtk/script_reply_responder.h"

#include <string>
#include <utility>

#include "shell/gtk/main_thread.h"

namespace tessavane::shell::gtk {
namespace {

// The page's bridge script reads {"ok": true, "value": ...} or {"ok": false, "error": ...}.
std::string envelope(bool ok, Json value) {
  // The key depends on the outcome, e.g. resolve(5) gives {"ok":true,"value":5} and reject("x")
  // gives {"ok":false,"error":"x"}.
  Json answer{{"ok", ok}, {ok ? "value" : "error", std::move(value)}};
  // Indent -1 gives compact text, and replace swaps invalid UTF-8 in strings for U+FFFD so dump
  // never throws on content.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One context for every answer, made on the main thread at the first one.
JSCContext* reply_context() {
  // A function-local static is built once, on its first call; that call comes only from inside the
  // main-thread task below.
  static JSCContext* context = jsc_context_new();
  return context;
}

void answer_on_main_thread(WebKitScriptMessageReply* reply, std::string text) {
  // The text is moved into the task, so the caller's thread keeps nothing the task depends on.
  run_on_main_thread([reply, text = std::move(text)] {
    JSCValue* value = jsc_value_new_string(reply_context(), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    // This releases the reference the responder took in its constructor, once the value has been
    // returned.
    webkit_script_message_reply_unref(reply);
  });
}

class ReplyResponder : public Responder {
 public:
  // The reference keeps the reply alive after WebKit's message handler returns, until the
  // main-thread task unrefs it.
  explicit ReplyResponder(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  ~ReplyResponder() override {
    // reply_ is null after any answer, so only a responder never resolved or rejected sends this
    // rejection.
    if (reply_) answer(false, Json("the command ended without an answer"));
  }

  void resolve(Json value) override { answer(true, std::move(value)); }
  void reject(Json value) override { answer(false, std::move(value)); }

 private:
  void answer(bool ok, Json value) {
    if (!reply_) return;
    // std::exchange clears reply_ before the hand-off, which makes a second resolve or reject a
    // no-op and moves ownership of the reference to the task.
    answer_on_main_thread(std::exchange(reply_, nullptr), envelope(ok, std::move(value)));
  }

  WebKitScriptMessageReply* reply_;
};

}  // namespace

std::unique_ptr<Responder> make_reply_responder(WebKitScriptMessageReply* reply) {
  return std::make_unique<ReplyResponder>(reply);
}

}  // namespace tessavane::shell::gtk
