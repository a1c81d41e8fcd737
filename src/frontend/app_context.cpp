#include "frontend/app_context.h"

namespace qv::frontend {

namespace {

// Serves one small page until the packed front-end is wired in.
class PlaceholderAssets final : public AssetServer {
public:
    AssetResponse serve(std::string_view path) const override {
        if (path != "/" && path != "/index.html")
            return AssetResponse{404, {{"Content-Type", "text/plain"}}, "Not found"};
        return AssetResponse{200,
                             {{"Content-Type", "text/html"}},
                             "<!doctype html><html><head><title>The Quorvend Desktop</title></head>"
                             "<body><h1>The Quorvend Desktop</h1></body></html>"};
    }
};

}  // namespace

Result<AppContext> build_app_context() {
    AppContext context;
    context.identifier = "com.quorvend.desktop";
    context.version = "0.1.0";
    context.windows.push_back(WindowConfig{});
    context.deep_link_schemes = {"thequorvend"};
    context.assets = std::make_shared<PlaceholderAssets>();
    return context;
}

}  // namespace qv::frontend
