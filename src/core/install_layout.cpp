#include "core/install_layout.h"

#include "platform/environment.h"

namespace qv::core {

namespace {

// One component less; the root stays the root.
std::filesystem::path drop_last(const std::filesystem::path& path) {
    if (!path.has_relative_path())
        return path;
    return path.parent_path();
}

}  // namespace

InstallLayout install_layout_for_executable(const std::filesystem::path& executable) {
    std::filesystem::path base = drop_last(executable);
    // A development build runs from <project>/<a>/<b>/{debug,release}/; its
    // scripts are those of the project folder. The rule is on the whole
    // component, case-sensitive: "Release" or "my-release" keep their folder.
    const std::string last = base.filename().string();
    if (last == "debug" || last == "release") {
        for (int i = 0; i < 3; ++i)
            base = drop_last(base);
    }
    InstallLayout paths;
    paths.base = base;
    paths.functional = base / kFunctionalFolderName;
    paths.screenshots = paths.functional / kScreenshotsFolderName;
    return paths;
}

Result<InstallLayout> install_layout(const platform::Environment& environment) {
    auto executable = environment.executable_path();
    if (!executable)
        return make_error("Failed to get executable path: " + executable.error().message);
    return install_layout_for_executable(std::filesystem::path(executable.value()));
}

}  // namespace qv::core
