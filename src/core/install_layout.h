#pragma once

// The install layout: where the capture scripts and their screenshots live
// (the capture commands run the scripts and delete their screenshots, the
// storage uploads read them), derived from the running executable.
//
// A build tree: the base folder is the executable's folder, or, for a
// development build whose folder is named "debug" or "release", the folder
// three levels above it. The scripts sit in base/functional and write their
// PNG files into base/functional/screenshots.
//
// An installed tree (`cmake --install`): the executable is <prefix>/bin/<name>
// and the scripts sit in <prefix>/share/quorvend/functional, which a normal
// user cannot write to; their screenshots go to the user's own cache folder,
// $XDG_CACHE_HOME/quorvend/screenshots (~/.cache when XDG_CACHE_HOME is not
// an absolute path).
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
    std::filesystem::path functional;   // the scripts and their working folder
    std::filesystem::path screenshots;  // where the scripts write, and the only folder uploads and deletions touch
};

// The build-tree paths for an executable at `executable` (a full path). Pure
// text work: nothing is looked up on disk.
InstallLayout install_layout_for_executable(const std::filesystem::path& executable);

// The installed paths under `prefix`, screenshots in `cache_folder`/quorvend.
InstallLayout installed_layout(const std::filesystem::path& prefix, const std::filesystem::path& cache_folder);

// The paths for the running executable: the installed layout when the
// executable's folder is named "bin" and <prefix>/share/quorvend/functional
// is a folder, else the build-tree layout. Failures:
// "Failed to get executable path: {error}"; for an installed tree without a
// cache folder, "Failed to find the user's cache folder: neither
// XDG_CACHE_HOME nor HOME is set".
Result<InstallLayout> install_layout(const platform::Environment& environment);

}  // namespace qv::core
