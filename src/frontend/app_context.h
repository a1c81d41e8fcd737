#pragma once

// The application context the shell starts from, built once at start-up from
// the manifest compiled into the executable.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/host_settings.h"
#include "frontend/asset_server.h"
#include "frontend/command_authority.h"
#include "frontend/content_security_policy.h"
#include "frontend/shell_folders.h"

namespace qv::frontend {

struct WindowConfig {
    std::string label = "main";
    std::string title = "The Quorvend Desktop";
    std::uint32_t width = 1400;
    std::uint32_t height = 900;
    std::uint32_t min_width = 1000;
    std::uint32_t min_height = 700;
    bool center = true;
    std::string url = "index.html";
};

struct SemanticVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
};

// RGBA pixels, row by row, 4 bytes per pixel.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgba;
};

struct AppContext {
    std::string product_name = "The Quorvend Desktop";
    std::string identifier;
    std::string version;
    PackageInfo package;
    std::vector<WindowConfig> windows;
    // URL schemes of the deep-link facility's desktop section.
    std::vector<std::string> deep_link_schemes;
    // The asset scheme and host of the packed front-end: the page's origin
    // is "<scheme>://<host>".
    std::string asset_scheme = "quorvend";
    std::string asset_host = "localhost";
    // Where a development build loads its pages from, and the exported
    // front-end folder a packaged build packs (relative to manifest/).
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> icons;
    WindowIcon default_window_icon;
    // The manifest's ten directives with the host settings filled in; the
    // asset server adds each document's script hashes and nonces.
    ContentSecurityPolicy policy;
    std::shared_ptr<const AssetServer> assets;
    // The shell facility grants of window main.
    std::shared_ptr<const CommandAuthority> authority;

    // The origins whose documents window `main` may show: the asset origin
    // and the identity platform's sign-in host (https).
    std::vector<std::string> window_origins;

    std::string asset_origin() const { return asset_scheme + "://" + asset_host; }
};

// Builds the context from the manifest compiled into the executable, with
// the host settings and application folders from the process environment.
Result<AppContext> build_app_context();

// The same from given settings and folders (tests).
Result<AppContext> build_app_context(const core::HostSettings& settings, const ShellFolders& folders);

}  // namespace qv::frontend
