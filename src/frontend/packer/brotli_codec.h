#pragma once

// Brotli (RFC 7932) for the packed front-end: the build compresses every
// file once at the highest quality; the asset server decompresses on every
// request.
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::frontend::packer {

Result<std::string> brotli_compress(std::string_view bytes);

// `expected_size` is the size recorded when the file was packed; a stream
// that decodes to another size is refused as corrupt.
Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size);

}  // namespace qv::frontend::packer
