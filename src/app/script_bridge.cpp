#include "app/script_bridge.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "app/bridge_message.h"
#include "app/main_thread.h"
#include "app/page_script.h"
#include "app/scheme_response.h"
#include "app/thread_check.h"
#include "core/json_reader.h"

namespace qv::app {

namespace {

// One call's reply channel. Released on the main thread only: the reply and
// its JavaScript context are WebKit objects of the main thread, while the
// responder that holds this may be dropped on a worker thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : m_reply(webkit_script_message_reply_ref(reply)), m_js(JSC_CONTEXT(g_object_ref(js))) {}
    ~PendingReply() { release(); }

    void answer(core::Reply& reply) {
        if (m_reply == nullptr)
            return;
        const std::string text = bridge_answer_text(reply);
        JSCValue* value = jsc_value_new_string(m_js, text.c_str());
        webkit_script_message_reply_return_value(m_reply, value);
        g_object_unref(value);
        release();
    }

private:
    void release() {
        QV_MAIN_THREAD_ONLY();
        if (m_reply != nullptr)
            webkit_script_message_reply_unref(m_reply);
        if (m_js != nullptr)
            g_object_unref(m_js);
        m_reply = nullptr;
        m_js = nullptr;
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_js;
};

// One byte channel call's request. Released on the main thread only, as a
// PendingReply is. The answer is the same [true, value] or [false, error]
// text, or, when the page asked for it, a byte answer's bytes themselves.
class PendingRequest {
public:
    PendingRequest(WebKitURISchemeRequest* request, bool bytes_answer)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), m_bytes_answer(bytes_answer) {}
    ~PendingRequest() { release(); }

    void answer(core::Reply& reply) {
        if (m_bytes_answer && reply.ok && reply.bytes)
            finish(200, "application/octet-stream", std::move(*reply.bytes));
        else
            finish(200, "application/json", bridge_answer_text(reply));
    }
    void refuse(std::string text) { finish(403, "text/plain; charset=utf-8", std::move(text)); }

private:
    template <typename Body>
    void finish(int status, const char* type, Body body) {
        if (m_request == nullptr)
            return;
        finish_scheme_request(m_request, status, {{"Content-Type", type}}, std::move(body));
        release();
    }
    void release() {
        QV_MAIN_THREAD_ONLY();
        if (m_request != nullptr)
            g_object_unref(m_request);
        m_request = nullptr;
    }

    WebKitURISchemeRequest* m_request;
    bool m_bytes_answer;
};

template <typename Pending>
core::Responder main_thread_responder(std::shared_ptr<Pending> pending) {
    return [pending = std::move(pending)](core::Reply reply) {
        run_on_main_thread([pending, reply = std::move(reply)]() mutable { pending->answer(reply); });
    };
}

// The whole body of a request, up to `limit` bytes; nothing when it is
// larger or cannot be read.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr)
        return std::string();
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::string body;
    bool ok = true;
    // A block read short is the end of the body.
    for (gsize got = kBlock; ok && got == kBlock && body.size() <= limit;) {
        const std::size_t held = body.size();
        body.resize(held + kBlock);
        ok = g_input_stream_read_all(stream, body.data() + held, kBlock, &got, nullptr, nullptr);
        body.resize(held + (ok ? got : 0));
    }
    g_object_unref(stream);
    if (!ok || body.size() > limit)
        return std::nullopt;
    return body;
}

constexpr const char* kBridgeDataKey = "quorvend-script-bridge";

void refuse(WebKitScriptMessageReply* reply, const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

}  // namespace

ScriptBridge::ScriptBridge(WebKitUserContentManager* content, BridgeRoutes routes)
    : m_content(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      m_routes(std::move(routes)),
      m_key(make_bridge_key()) {
    QV_MAIN_THREAD_ONLY();
    const std::string source = page_script_source(m_key);
    const std::string allowed = std::string(kAppOrigin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    webkit_user_script_unref(script);

    const std::string name(kBridgeHandlerName);
    const std::string signal = "script-message-with-reply-received::" + name;
    m_handler_id = g_signal_connect(m_content, signal.c_str(), G_CALLBACK(&ScriptBridge::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, name.c_str(), nullptr);
}

ScriptBridge::~ScriptBridge() {
    QV_MAIN_THREAD_ONLY();
    attach(nullptr);
    if (m_handler_id != 0)
        g_signal_handler_disconnect(m_content, m_handler_id);
    const std::string name(kBridgeHandlerName);
    webkit_user_content_manager_unregister_script_message_handler(m_content, name.c_str());
    g_object_unref(m_content);
}

void ScriptBridge::attach(WebKitWebView* view) {
    QV_MAIN_THREAD_ONLY();
    if (m_view != nullptr && of_view(m_view) == this)
        g_object_set_data(G_OBJECT(m_view), kBridgeDataKey, nullptr);
    m_view = view;
    if (m_view != nullptr)
        g_object_set_data(G_OBJECT(m_view), kBridgeDataKey, this);
}

ScriptBridge* ScriptBridge::of_view(WebKitWebView* view) {
    QV_MAIN_THREAD_ONLY();
    return view != nullptr ? static_cast<ScriptBridge*>(g_object_get_data(G_OBJECT(view), kBridgeDataKey)) : nullptr;
}

void ScriptBridge::handle_call_request(WebKitURISchemeRequest* request) {
    QV_MAIN_THREAD_ONLY();
    const char* uri = m_view != nullptr ? webkit_web_view_get_uri(m_view) : nullptr;
    auto body = read_body(request, kMaxBridgeCallBytes);
    if (!body) {
        PendingRequest(request, false).refuse("Refused a bridge call: its body could not be read, or is larger than 1 GiB");
        return;
    }
    auto call = read_bridge_call_body(uri != nullptr ? uri : "", *body, m_key);
    body.reset();  // the bytes are in the call now
    if (!call) {
        PendingRequest(request, false).refuse(call.error().message);
        return;
    }
    auto pending = std::make_shared<PendingRequest>(request, call->bytes_answer);
    route(std::move(call).value(), main_thread_responder(std::move(pending)));
}

int ScriptBridge::on_message(WebKitUserContentManager*, void* value, void* reply, void* self) {
    static_cast<ScriptBridge*>(self)->handle(value, reply);
    return TRUE;
}

void ScriptBridge::handle(void* raw_value, void* raw_reply) {
    QV_MAIN_THREAD_ONLY();
    auto* value = static_cast<JSCValue*>(raw_value);
    auto* reply = static_cast<WebKitScriptMessageReply*>(raw_reply);
    const char* uri = m_view != nullptr ? webkit_web_view_get_uri(m_view) : nullptr;
    if (!jsc_value_is_string(value)) {
        refuse(reply, "Refused a bridge call: the message is not a text");
        return;
    }
    char* text = jsc_value_to_string(value);
    auto call = read_bridge_message(uri != nullptr ? uri : "", text != nullptr ? text : "", m_key);
    g_free(text);
    if (!call) {
        refuse(reply, call.error().message);
        return;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    route(std::move(call).value(), main_thread_responder(std::move(pending)));
}

void ScriptBridge::route(BridgeCall call, core::Responder responder) {
    if (auto facility = parse_facility_command(call.command)) {
        core::restore_byte_arrays(call.args, {});  // no facility reads bytes
        FacilityCall facility_call{call.command,         std::move(facility->facility), std::move(facility->operation),
                                   m_routes.window_label, std::string(kAppOrigin),      std::move(call.args)};
        if (m_routes.facilities != nullptr)
            m_routes.facilities->handle(facility_call, std::move(responder));
        else
            responder(core::Reply{false, core::command_not_found_text(call.command)});
        return;
    }
    std::string name = call.command;
    if (!m_routes.commands ||
        !m_routes.commands(std::move(call.command), core::Payload(std::move(call.args)), responder))
        responder(core::Reply{false, core::command_not_found_text(name)});
}

}  // namespace qv::app
