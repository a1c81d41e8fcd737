#pragma once

// The host's side of the script bridge on one web view: injects the
// page-side global, receives call messages through a message handler with
// reply (and the byte channel's calls from the asset scheme), checks the
// sender, routes the call (application command, shell facility, or
// "Command X not found") and answers on the main thread.
#include <functional>
#include <memory>
#include <string>

#include "app_rules/bridge_message.h"
#include "app/facility_handler.h"
#include "core/args.h"
#include "core/dispatcher.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace qv::app {

class AnswerTarget;

struct BridgeRoutes {
    core::CommandHandler commands;
    FacilityHandler* facilities = nullptr;
    std::string window_label;
};

class ScriptBridge {
public:
    // Installs the page-side global and the message handler on `content`.
    ScriptBridge(WebKitUserContentManager* content, BridgeRoutes routes);
    // Disconnects the handler, so no message reaches a destroyed bridge.
    ~ScriptBridge();
    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;

    // The web view whose main frame the sender check looks at; the byte
    // channel finds the bridge through it (of_view).
    void attach(WebKitWebView* view);

    // The bridge attached to `view`, or nullptr.
    static ScriptBridge* of_view(WebKitWebView* view);
    // A byte channel call that reached the asset scheme: a caller of another
    // origin is refused unread; an admitted body is read without blocking
    // the main loop, and the call answered there once the command is done.
    void handle_call_request(WebKitURISchemeRequest* request);

private:
    static int on_message(WebKitUserContentManager* content, void* value, void* reply, void* self);
    void handle(void* value, void* reply);
    void route(BridgeCall call, core::Responder responder);
    void handle_call_body(WebKitURISchemeRequest* request, std::string body);
    // The URI of the document in the attached view's main frame, or "".
    std::string current_uri() const;

    WebKitUserContentManager* m_content;
    BridgeRoutes m_routes;
    std::string m_key;
    std::shared_ptr<AnswerTarget> m_answers;
    // Cleared when the bridge goes: a body still being read finds it gone.
    std::shared_ptr<ScriptBridge*> m_alive;
    WebKitWebView* m_view = nullptr;
    unsigned long m_handler_id = 0;
};

}  // namespace qv::app
