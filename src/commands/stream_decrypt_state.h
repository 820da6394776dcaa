#pragma once

#include <optional>
#include <string_view>

#include "commands/decrypt_session.h"
#include "support/poison_mutex.h"

namespace tessavane {

// The one decryption session that the step-by-step commands keep between calls.
struct StreamDecryptState {
  static constexpr std::string_view kTypeName = "tessavane::StreamDecryptState";
  PoisonMutex<std::optional<DecryptSession>> session;
};

}  // namespace tessavane
