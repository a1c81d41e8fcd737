#pragma once

// The names in a folder.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/files/file_descriptor.h"

namespace qv::platform {

// The entries' names (without "." and ".."), in the order the file system
// lists them; links in `folder` are followed.
Result<std::vector<std::string>, FileError> list_folder(const std::filesystem::path& folder);

}  // namespace qv::platform
