#include "commands/stream_decrypt_batch.h"

namespace tessavane {

Result<crypto::Sha256Digest> stream_decrypt_batch(shell::AppHandle&, StreamDecryptBatchArgs) {
  return error("not implemented");
}

}  // namespace tessavane
