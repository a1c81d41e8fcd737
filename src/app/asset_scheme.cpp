/*
 * Serves the app's custom URI scheme from the front-end asset server, with one POST path diverted
 * to the script bridge. register_asset_scheme marks the scheme secure and CORS-enabled, then
 * registers on_request with a heap SchemeState that WebKit frees through free_state. Each request
 * is reduced to a path by asset_request_path. The bridge path with POST goes to the view's
 * ScriptBridge, an empty path gets 404, and any other path is answered with the server's status,
 * headers and body.
 */
#include "app/asset_scheme.h"

#include <webkit2/webkit2.h>

#include "app_rules/bridge_message.h"
#include "app/scheme_response.h"
#include "app/script_bridge.h"
#include "app/thread_check.h"

namespace qv::app {

namespace {

struct SchemeState {
    std::shared_ptr<const frontend::AssetServer> assets;
};

void free_state(gpointer data) { delete static_cast<SchemeState*>(data); }

void answer(WebKitURISchemeRequest* request, frontend::AssetResponse response) {
    finish_scheme_request(request, response.status, response.headers, std::move(response.body));
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    QV_MAIN_THREAD_ONLY();
    const auto* state = static_cast<const SchemeState*>(data);
    const std::string path = asset_request_path(webkit_uri_scheme_request_get_uri(request));
    // The script bridge's byte channel; its bridge checks who is calling.
    if (path == kBridgeCallPath && g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0) {
        // A view with no bridge attached gets 403 instead of falling through to the asset server.
        if (ScriptBridge* bridge = ScriptBridge::of_view(webkit_uri_scheme_request_get_web_view(request)))
            bridge->handle_call_request(request);
        else
            answer(request, frontend::AssetResponse{403, {{"Content-Type", "text/plain; charset=utf-8"}},
                                                    "Refused a bridge call: this view has no bridge"});
        return;
    }
    if (path.empty()) {
        answer(request, frontend::AssetResponse{404, {{"Content-Type", "text/plain"}}, "Not found"});
        return;
    }
    answer(request, state->assets->serve(path));
}

}  // namespace

std::string asset_request_path(std::string_view uri) {
    const std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (parsed == nullptr)
        return {};
    std::string path;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    // Scheme and host are compared without letter case. g_uri_get_port gives -1 when no port is
    // written, so any explicit port yields an empty path.
    if (scheme != nullptr && host != nullptr && g_ascii_strcasecmp(scheme, std::string(kAppScheme).c_str()) == 0 &&
        g_ascii_strcasecmp(host, "localhost") == 0 && g_uri_get_port(parsed) < 0) {
        path = g_uri_get_path(parsed);
        if (path.empty())
            path = "/";
    }
    g_uri_unref(parsed);
    return path;
}

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const frontend::AssetServer> assets) {
    QV_MAIN_THREAD_ONLY();
    const std::string scheme(kAppScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                           new SchemeState{std::move(assets)}, free_state);
}

}  // namespace qv::app
