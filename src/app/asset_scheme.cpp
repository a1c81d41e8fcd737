#include "app/asset_scheme.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app/bridge_message.h"
#include "platform/ascii.h"

namespace qv::app {

namespace {

struct SchemeState {
    std::shared_ptr<const frontend::AssetServer> assets;
};

void free_state(gpointer data) { delete static_cast<SchemeState*>(data); }

void answer(WebKitURISchemeRequest* request, const frontend::AssetResponse& response) {
    GBytes* body = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* out =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status), nullptr);

    // The policy is enforced only when it arrives as a response header, and
    // Content-Type must travel in the same set for fetch() to see it.
    // set_http_headers takes ownership of the headers: they are not freed here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (platform::iequals_ascii(name, "Content-Type"))
            webkit_uri_scheme_response_set_content_type(out, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(out, headers);
    webkit_uri_scheme_request_finish_with_response(request, out);
    g_object_unref(out);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* state = static_cast<const SchemeState*>(data);
    const std::string path = asset_request_path(webkit_uri_scheme_request_get_uri(request));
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
    const std::string scheme(kAppScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                           new SchemeState{std::move(assets)}, free_state);
}

}  // namespace qv::app
