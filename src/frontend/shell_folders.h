#pragma once

// The shell's per-application folders, named after the bundle identifier:
// on Linux the application-local-data folder is
// $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>), the
// cache folder $XDG_CACHE_HOME/<identifier> (default ~/.cache/<identifier>),
// and the resource folder the executable's own folder.
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform {
class Environment;
}

namespace qv::frontend {

struct ShellFolders {
    std::string app_local_data;
    std::string app_cache;
    std::string resource;
};

Result<ShellFolders> shell_folders(const platform::Environment& environment, std::string_view identifier);

}  // namespace qv::frontend
