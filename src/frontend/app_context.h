#pragma once

// The application context the shell starts from, built once at start-up from
// the manifest compiled into the executable.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "frontend/asset_server.h"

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

struct AppContext {
    std::string product_name = "The Quorvend Desktop";
    std::string identifier;
    std::string version;
    std::vector<WindowConfig> windows;
    // URL schemes of the deep-link facility's desktop section.
    std::vector<std::string> deep_link_schemes;
    std::shared_ptr<const AssetServer> assets;
};

Result<AppContext> build_app_context();

}  // namespace qv::frontend
