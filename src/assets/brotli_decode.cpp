/*
 * Decompresses one whole brotli stream into a growing buffer, giving the decoder more output space
 * until it reports success or an error.
 */
#include "assets/brotli_decode.h"

#include <memory>

#include <brotli/decode.h>

namespace tessavane::assets {

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return error("brotli: unable to create a decoder");

  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  // Text assets usually shrink to a quarter or less.
  std::size_t chunk = stream.size() * 4 + 1024;
  // Each pass offers `chunk` fresh bytes after what is already written; a 1,000-byte stream first
  // gets 5,024 bytes, then 10,048, then 20,096 and so on.
  for (;;) {
    std::size_t written = out.size();
    out.resize(written + chunk);
    std::uint8_t* next_out = out.data() + written;
    std::size_t available_out = chunk;
    auto rc = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
                                            nullptr);
    // Trims the space the decoder left unused, so out always holds exactly the bytes written so
    // far.
    out.resize(out.size() - available_out);
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A complete stream followed by more input is rejected instead of the extra bytes being
        // ignored.
        if (available_in != 0) return error("brotli: trailing bytes after the stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        chunk *= 2;
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return error("brotli: truncated stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return error(std::string("brotli: ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace tessavane::assets
