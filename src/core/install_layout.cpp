/*
 * Works out where the app's folders are from the path of the running executable. An installed
 * executable sits in a folder named bin whose parent holds share/quorvend/<functional folder>; it
 * gets its base and functional folders under that share folder and its screenshots folder under
 * the user's cache folder. Any other executable takes its base from its own folder, climbing three
 * more levels when that folder is debug or release, with functional and screenshots beneath the
 * base.
 */
#include "core/install_layout.h"

#include <system_error>

#include "platform/environment.h"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

// One component less; the root stays the root.
fs::path drop_last(const fs::path& path) {
    // A path made only of a root, such as "/", is returned unchanged, so repeated drops stop
    // there.
    if (!path.has_relative_path())
        return path;
    return path.parent_path();
}

// The prefix of an installed executable (<prefix>/bin/<name> beside
// <prefix>/share/quorvend/functional), or nothing.
std::optional<fs::path> installed_prefix(const fs::path& executable) {
    const fs::path folder = drop_last(executable);
    if (folder.filename() != "bin")
        return std::nullopt;
    const fs::path prefix = drop_last(folder);
    std::error_code error;
    // A failed check counts as not installed, the same as a missing folder.
    if (!fs::is_directory(prefix / "share" / "quorvend" / kFunctionalFolderName, error))
        return std::nullopt;
    return prefix;
}

std::optional<fs::path> user_cache_folder(const platform::Environment& environment) {
    // A relative XDG_CACHE_HOME is ignored and HOME is used instead; an empty HOME gives no folder
    // at all.
    if (const auto cache = environment.get("XDG_CACHE_HOME"); cache && fs::path(*cache).is_absolute())
        return fs::path(*cache);
    if (const auto home = environment.get("HOME"); home && !home->empty())
        return fs::path(*home) / ".cache";
    return std::nullopt;
}

}  // namespace

InstallLayout install_layout_for_executable(const fs::path& executable) {
    fs::path base = drop_last(executable);
    // A development build runs from <project>/<a>/<b>/{debug,release}/; its
    // scripts are those of the project folder. The rule is on the whole
    // component, case-sensitive: "Release" or "my-release" keep their folder.
    const std::string last = base.filename().string();
    if (last == "debug" || last == "release") {
        // For example, /p/a/b/debug/app gives the base /p/a/b/debug, and three drops then lead to
        // /p.
        for (int i = 0; i < 3; ++i)
            base = drop_last(base);
    }
    InstallLayout paths;
    paths.base = base;
    paths.functional = base / kFunctionalFolderName;
    paths.screenshots = paths.functional / kScreenshotsFolderName;
    return paths;
}

InstallLayout installed_layout(const fs::path& prefix, const fs::path& cache_folder) {
    InstallLayout paths;
    paths.base = prefix / "share" / "quorvend";
    paths.functional = paths.base / kFunctionalFolderName;
    paths.screenshots = cache_folder / "quorvend" / kScreenshotsFolderName;
    return paths;
}

Result<InstallLayout> install_layout(const platform::Environment& environment) {
    QV_TRY_CONTEXT(const std::string executable, environment.executable_path(), "Failed to get executable path");
    const fs::path path(executable);
    if (const auto prefix = installed_prefix(path)) {
        const auto cache = user_cache_folder(environment);
        // An installed layout without a cache folder is an error; it does not fall back to the
        // executable's own folder.
        if (!cache)
            return make_error("Failed to find the user's cache folder: neither XDG_CACHE_HOME nor HOME is set");
        return installed_layout(*prefix, *cache);
    }
    return install_layout_for_executable(path);
}

}  // namespace qv::core
