#pragma once

// delete_local_file: removes a screenshot the capture script wrote, once the
// page has uploaded it. The path comes from the page, so a file is removed
// only when it is a PNG whose path, as sent and as resolved, lies inside the
// capture screenshots folder. A file that is already gone counts as success.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::capture {

// `screenshots_folder` is the folder the capture scripts write into
// (core::InstallLayout::screenshots). Success texts:
//   "Successfully deleted local file: {name}"
//   "File already deleted or doesn't exist: {name}"
Result<std::string> delete_captured_file(const std::filesystem::path& screenshots_folder, std::string_view file_path);

}  // namespace qv::capture
