/*
 * Wraps Brotli's one-shot encoder and decoder. Compression sizes its buffer to the encoder's
 * worst-case bound, then trims it to the real output. Decompression allocates exactly the recorded
 * size and refuses any stream that fails or decodes to a different length.
 */
#include "frontend/packer/brotli_codec.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace qv::frontend::packer {

Result<std::string> brotli_compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t out_size = out.size();
    // The bound is zero only when the input is too large for the encoder to size, so an empty
    // buffer signals that case rather than empty input.
    if (out.empty())
        return make_error("Brotli compression failed: input too large");
    const bool done = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                            bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (!done)
        return make_error("Brotli compression failed");
    out.resize(out_size);
    return out;
}

Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size) {
    std::string out(expected_size, '\0');
    std::size_t out_size = out.size();
    // An empty file still has a one-byte Brotli stream; the decoder wants a
    // non-null output pointer even for zero bytes.
    std::uint8_t empty = 0;
    auto* target = out.empty() ? &empty : reinterpret_cast<std::uint8_t*>(out.data());
    const auto result = BrotliDecoderDecompress(compressed.size(),
                                                reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                                &out_size, target);
    // With the buffer fixed at the expected size, a stream that needs more room does not succeed,
    // and a shorter one fails the size comparison, so both count as corrupt.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size)
        return make_error("Failed to decompress packed asset: corrupt or truncated content");
    return out;
}

}  // namespace qv::frontend::packer
