#pragma once

// Reading the screenshot that a capture script wrote. The path comes from
// the page, so only a regular file that lies, after every link is resolved,
// inside the capture scripts' screenshots folder is read: no other file,
// folder, device or FIFO.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::storage {

// The whole file, or the cause why it is not read (the system's words for a
// missing file or a refused open, or which rule it broke).
Result<std::string> read_screenshot_file(const std::filesystem::path& screenshots_folder, std::string_view path);

// The last component of `path` as text, a trailing "/" ignored; nothing for
// a path that ends in ".." or has no final name (a root, the empty text).
std::optional<std::string> screenshot_file_name(std::string_view path);

}  // namespace qv::storage
