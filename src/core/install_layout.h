#pragma once

// The install layout: where the capture scripts and their screenshots live
// (the capture commands run the scripts and delete their screenshots, the
// storage uploads read them), derived from the running executable. The base
// folder is the executable's folder, or, for a development build whose
// folder is named "debug" or "release", the folder three levels above it.
// The scripts sit in base/functional and write their PNG files into
// base/functional/screenshots.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace qv::platform {
class Environment;
}

namespace qv::core {

inline constexpr std::string_view kFunctionalFolderName = "functional";
inline constexpr std::string_view kScreenshotsFolderName = "screenshots";

struct InstallLayout {
    std::filesystem::path base;         // the folder that holds functional/
    std::filesystem::path functional;   // base/functional: the scripts and their working folder
    std::filesystem::path screenshots;  // base/functional/screenshots: where the scripts write
};

// The paths for an executable at `executable` (a full path). Pure text work:
// nothing is looked up on disk.
InstallLayout install_layout_for_executable(const std::filesystem::path& executable);

// The paths for the running executable. Failure:
// "Failed to get executable path: {error}".
Result<InstallLayout> install_layout(const platform::Environment& environment);

}  // namespace qv::core
