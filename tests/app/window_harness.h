#pragma once

// In-process window tests: a real GTK window and WebKit web view under the
// test display (Xvfb from scripts/with-test-services.sh). Every wait is
// bounded; a test that needs the display fails when there is none.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/asset_server.h"

namespace qv::test {

inline bool start_gtk() {
    if (std::getenv("DISPLAY") == nullptr)
        return false;
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    static const bool ready = gtk_init_check(nullptr, nullptr);
    return ready;
}

// Runs the main loop until `done` holds or `limit` passes; true when done.
inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

inline void spin_for(std::chrono::milliseconds time) {
    spin_until([] { return false; }, time);
}

// The outcome of an asynchronous function body run in the page's main world
// (its value is awaited): the value as a string, or the JavaScript error.
struct ScriptResult {
    bool finished = false;
    bool ok = false;
    std::string text;
};

inline ScriptResult run_page_function(WebKitWebView* view, const std::string& body,
                                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    struct Call {
        ScriptResult result;
    };
    auto* call = new Call{};
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* target = static_cast<Call*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
            target->result.finished = true;
            if (value == nullptr) {
                target->result.text = error != nullptr ? error->message : "no value";
                if (error != nullptr)
                    g_error_free(error);
            } else {
                target->result.ok = true;
                char* text = jsc_value_to_string(value);
                target->result.text = text != nullptr ? text : "";
                g_free(text);
                g_object_unref(value);
            }
        },
        call);
    // The callback owns nothing else; leak the small record when it never
    // comes, so a late callback never writes to freed memory.
    if (!spin_until([call] { return call->result.finished; }, limit))
        return ScriptResult{false, false, "timed out"};
    ScriptResult result = call->result;
    delete call;
    return result;
}

// A fixed set of documents for the asset scheme.
class TestAssets final : public frontend::AssetServer {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    void add(std::string path, std::string body, Headers headers = {{"Content-Type", "text/html"}}) {
        m_files[std::move(path)] = frontend::AssetResponse{200, std::move(headers), std::move(body)};
    }
    frontend::AssetResponse serve(std::string_view path) const override {
        const auto it = m_files.find(std::string(path));
        if (it == m_files.end())
            return frontend::AssetResponse{404, {{"Content-Type", "text/plain"}}, "Not found"};
        return it->second;
    }

private:
    std::map<std::string, frontend::AssetResponse> m_files;
};

}  // namespace qv::test
