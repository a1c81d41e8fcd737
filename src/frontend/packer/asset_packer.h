#pragma once

// Packs a static export: every regular file under the folder, keyed by its
// path with a leading "/", contents compressed with Brotli and stored once,
// with the global and per-document script hash lists. Also writes the packed
// table as C++ source for the build.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "frontend/packer/asset_table.h"

namespace qv::frontend::packer {

Result<AssetTable> pack_folder(const std::filesystem::path& folder);

struct ManifestSources {
    std::string app_config;
    std::string capabilities;
    std::string icon_rgba;
    unsigned icon_width = 0;
    unsigned icon_height = 0;
};

// C++ source that defines packed_front_end() and compiled_manifest().
std::string generate_table_source(const AssetTable& table, const ManifestSources& manifest);

}  // namespace qv::frontend::packer
