#pragma once

// Text-only checks on paths and file names that come from the page, applied
// before they reach the local file system or a storage address. Neither check
// resolves the path, follows links or asks the file system anything, and each
// failure text is passed on unchanged by its callers.
#include <string_view>

#include "base/result.h"

namespace qv::core {

// Fails with "Path traversal not allowed" when the text holds ".." anywhere
// (inside a name too), then with "Invalid path: contains null bytes" for a
// 0 byte. The empty text passes.
Status validate_safe_path(std::string_view path);

// validate_safe_path first; then every character must be alphabetic or
// numeric (Unicode Alphabetic, or general category Nd, Nl, No) or one of
// space, "-", ".", "_" ("Filename contains invalid characters"); then a name
// that starts with "." and is longer than one byte fails with "Hidden files
// not allowed". The empty text passes.
Status validate_filename(std::string_view name);

}  // namespace qv::core
