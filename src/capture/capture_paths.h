#pragma once

// Where the capture scripts and their screenshots live, derived from the
// running executable: the base folder is the executable's folder, or, for a
// development build whose folder is named "debug" or "release", the folder
// three levels above it. The scripts sit in base/functional and write their
// PNG files into base/functional/screenshots.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace qv::platform {
class Environment;
}

namespace qv::capture {

inline constexpr std::string_view kFunctionalFolderName = "functional";
inline constexpr std::string_view kScreenshotsFolderName = "screenshots";

struct CapturePaths {
    std::filesystem::path base;         // the folder that holds functional/
    std::filesystem::path functional;   // base/functional: the scripts and their working folder
    std::filesystem::path screenshots;  // base/functional/screenshots: where the scripts write
};

// The paths for an executable at `executable` (a full path). Pure text work:
// nothing is looked up on disk.
CapturePaths capture_paths_for_executable(const std::filesystem::path& executable);

// The paths for the running executable. Failure:
// "Failed to get executable path: {error}".
Result<CapturePaths> capture_paths(const platform::Environment& environment);

}  // namespace qv::capture
