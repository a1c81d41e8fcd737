#include "frontend/shell_folders.h"

#include <filesystem>

#include "platform/environment.h"

namespace qv::frontend {

namespace {

// An XDG base folder: the variable when it holds an absolute path (the
// XDG base directory rules ignore a relative one), else HOME + fallback.
Result<std::string> xdg_folder(const platform::Environment& environment, std::string_view variable,
                               std::string_view fallback) {
    if (auto value = environment.get(variable); value && value->starts_with('/'))
        return *value;
    auto home = environment.get("HOME");
    if (!home || !home->starts_with('/'))
        return make_error("Failed to find the application folders: HOME is not set");
    return *home + "/" + std::string(fallback);
}

}  // namespace

Result<ShellFolders> shell_folders(const platform::Environment& environment, std::string_view identifier) {
    QV_TRY(std::string data, xdg_folder(environment, "XDG_DATA_HOME", ".local/share"));
    QV_TRY(std::string cache, xdg_folder(environment, "XDG_CACHE_HOME", ".cache"));
    QV_TRY(std::string executable, environment.executable_path());
    return ShellFolders{data + "/" + std::string(identifier), cache + "/" + std::string(identifier),
                        std::filesystem::path(executable).parent_path().string()};
}

}  // namespace qv::frontend
