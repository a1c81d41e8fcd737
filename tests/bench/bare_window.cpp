// The reference window of the start-up benchmark: the least a WebKitGTK
// program needs to show the exported front-end under the app's scheme and to
// answer the page's bridge, and nothing of the app (no settings, keychain,
// single-instance check, packed asset table, command table or policy).
//
//   bench_bare_window --export <export folder> [--automation]
//
// With --automation, WebKitWebDriver drives it the way it drives the app
// (same application name, the view handed to the session, no start page);
// without, it loads "/" itself. Every bridge call is answered at once with
// false, which the page reads as "not signed in".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/gpu_render_node.h"

namespace {

constexpr const char* kScheme = "quorvend";
constexpr const char* kStartUrl = "quorvend://localhost/";

// The page's view of the bridge: `invoke` posts the call and reads the
// answer; `listen` and `unlisten` need nothing of the host here.
constexpr const char* kPageScript = R"JS((function () {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvend;
  if (!channel || window.__QUORVEND__) return;
  const post = channel.postMessage.bind(channel);
  let nextId = 1;
  const invoke = (cmd, args) => post(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args })).then((reply) => JSON.parse(reply));
  Object.defineProperty(window, '__QUORVEND__', {
    value: Object.freeze({ invoke, listen: () => Promise.resolve(nextId++), unlisten: () => Promise.resolve(null), __deliver: () => {} }),
  });
})();)JS";

struct Window {
    std::string export_dir;
    WebKitWebView* view = nullptr;
};

const char* content_type_of(const std::string& path) {
    const auto ends = [&path](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (ends(".html"))
        return "text/html; charset=utf-8";
    if (ends(".js"))
        return "text/javascript; charset=utf-8";
    if (ends(".css"))
        return "text/css; charset=utf-8";
    if (ends(".txt"))
        return "text/plain; charset=utf-8";
    if (ends(".json"))
        return "application/json";
    if (ends(".svg"))
        return "image/svg+xml";
    if (ends(".png"))
        return "image/png";
    if (ends(".ico"))
        return "image/x-icon";
    if (ends(".woff2"))
        return "font/woff2";
    if (ends(".woff"))
        return "font/woff";
    return "application/octet-stream";
}

// "/" is index.html, "/x" is x.html when there is no file named x; a path
// with ".." is not served.
std::string file_for(const Window& window, const char* uri_path) {
    std::string path = uri_path != nullptr && *uri_path != '\0' ? uri_path : "/";
    if (path.find("..") != std::string::npos)
        return {};
    if (path.back() == '/')
        path += "index.html";
    std::string file = window.export_dir + path;
    if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR))
        file += ".html";
    return g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR) ? file : std::string();
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* window = static_cast<const Window*>(data);
    const std::string file = file_for(*window, webkit_uri_scheme_request_get_path(request));
    gchar* contents = nullptr;
    gsize length = 0;
    if (file.empty() || !g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, content_type_of(file));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Answered in the message's own context, at once, on the main thread.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "false");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Window*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quorvend");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

gboolean on_view_close(WebKitWebView*, gpointer) {
    gtk_main_quit();
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    Window window;
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;
        else if (std::strcmp(argv[i], "--export") == 0 && i + 1 < argc)
            window.export_dir = argv[++i];
    }
    if (window.export_dir.empty()) {
        std::fprintf(stderr, "usage: %s --export <export folder> [--automation]\n", argv[0]);
        return 2;
    }
    ::setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }

    WebKitWebContext* context = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context, kScheme, on_request, &window, nullptr);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &window);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::quorvend", G_CALLBACK(on_bridge_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvend", nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               content, "is-controlled-by-automation", automation, nullptr));
    // The app's drawing choice on this machine (on the CPU where there is no
    // GPU render node), so that the two windows differ only in what the app
    // adds.
    if (!qv::app::has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window.view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(window.view, "close", G_CALLBACK(on_view_close), nullptr);
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(top), 1400, 900);
    gtk_container_add(GTK_CONTAINER(top), GTK_WIDGET(window.view));
    g_signal_connect(top, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(top);
    if (!automation)
        webkit_web_view_load_uri(window.view, kStartUrl);
    gtk_main();
    return 0;
}
