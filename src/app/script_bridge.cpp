#include "app/script_bridge.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app_rules/bridge_message.h"
#include "app/call_body_reader.h"
#include "app/main_thread.h"
#include "app/page_script.h"
#include "app/scheme_response.h"
#include "app/thread_check.h"
#include "core/json_reader.h"
#include "platform/text_head.h"

namespace qv::app {

// Where a message call's answer goes: the page-side global of the view the
// bridge is attached to. Held by the bridge; a call still running when the
// bridge goes finds it gone and answers nobody.
class AnswerTarget {
public:
    void attach(WebKitWebView* view) {
        QV_MAIN_THREAD_ONLY();
        m_view = view;
    }

    // Hands [true, value] or [false, error] to the page's call `id` as a
    // function argument, as an event is handed over. Only a document of the
    // application's origin gets it; a document that did not make the call
    // does not know its id and ignores it.
    void deliver(const std::string& id, const std::string& answer_text) {
        QV_MAIN_THREAD_ONLY();
        if (m_view == nullptr)
            return;
        const char* uri = webkit_web_view_get_uri(m_view);
        if (uri == nullptr || origin_of(uri) != kAppOrigin)
            return;
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_string(id.c_str()));
        // JSON text is UTF-8 already; a text that is not would be refused by
        // GVariant, and the call would never settle.
        gchar* valid = g_utf8_validate(answer_text.data(), static_cast<gssize>(answer_text.size()), nullptr)
                           ? nullptr
                           : g_utf8_make_valid(answer_text.data(), static_cast<gssize>(answer_text.size()));
        g_variant_builder_add(&arguments, "{sv}", "answer",
                              g_variant_new_string(valid != nullptr ? valid : answer_text.c_str()));
        g_free(valid);
        webkit_web_view_call_async_javascript_function(m_view, kDeliverAnswerBody.data(),
                                                       static_cast<gssize>(kDeliverAnswerBody.size()),
                                                       g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }

private:
    WebKitWebView* m_view = nullptr;
};

namespace {

// A message call's answer: the call's id and where to send it. It holds no
// object of WebKit or JavaScriptCore: the message and its reply were done
// with before the message handler returned.
class PendingAnswer {
public:
    PendingAnswer(std::weak_ptr<AnswerTarget> target, std::string id) : m_target(std::move(target)), m_id(std::move(id)) {}

    void answer(const core::Reply& reply) {
        QV_MAIN_THREAD_ONLY();
        if (auto target = m_target.lock())
            target->deliver(m_id, bridge_answer_text(reply));
    }

private:
    std::weak_ptr<AnswerTarget> m_target;
    std::string m_id;
};

// One byte channel call's request, answered with the same [true, value] or
// [false, error] text or, when the page asked for it, a byte answer's bytes
// themselves.
class PendingRequest {
public:
    PendingRequest(WebKitURISchemeRequest* request, bool bytes_answer)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), m_bytes_answer(bytes_answer) {}
    ~PendingRequest() { release(); }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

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
        QV_MAIN_THREAD_ONLY();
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

// The one answer of a call, from whichever thread gives it. The pending
// answer lives on the main thread only: it is handed there with the reply,
// or, when the responder is dropped without being called, with a rejection.
template <typename Pending>
class AnswerSlot {
public:
    AnswerSlot(std::unique_ptr<Pending> pending, std::string unanswered_text)
        : m_pending(std::move(pending)), m_unanswered_text(std::move(unanswered_text)) {}
    ~AnswerSlot() { send(core::Reply{false, std::move(m_unanswered_text)}); }
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

    void send(core::Reply reply) {
        if (m_answered.exchange(true))
            return;
        // Owned by the task from here on; GLib frees the task on the main thread.
        std::shared_ptr<Pending> pending(m_pending.release());
        run_on_main_thread([pending = std::move(pending), reply = std::move(reply)]() mutable { pending->answer(reply); });
    }

private:
    std::unique_ptr<Pending> m_pending;
    std::string m_unanswered_text;
    std::atomic<bool> m_answered{false};
};

template <typename Pending>
core::Responder main_thread_responder(std::unique_ptr<Pending> pending, const std::string& command) {
    auto slot = std::make_shared<AnswerSlot<Pending>>(std::move(pending),
                                                      "Command " + platform::short_head(command) + " ended without an answer");
    return [slot = std::move(slot)](core::Reply reply) { slot->send(std::move(reply)); };
}

constexpr const char* kBridgeDataKey = "quorvend-script-bridge";

void refuse(WebKitScriptMessageReply* reply, const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

}  // namespace

ScriptBridge::ScriptBridge(WebKitUserContentManager* content, BridgeRoutes routes)
    : m_content(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      m_routes(std::move(routes)),
      m_key(make_bridge_key()),
      m_answers(std::make_shared<AnswerTarget>()),
      m_alive(std::make_shared<ScriptBridge*>(this)) {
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
    *m_alive = nullptr;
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
    m_answers->attach(view);
    if (m_view != nullptr)
        g_object_set_data(G_OBJECT(m_view), kBridgeDataKey, this);
}

ScriptBridge* ScriptBridge::of_view(WebKitWebView* view) {
    QV_MAIN_THREAD_ONLY();
    return view != nullptr ? static_cast<ScriptBridge*>(g_object_get_data(G_OBJECT(view), kBridgeDataKey)) : nullptr;
}

void ScriptBridge::handle_call_request(WebKitURISchemeRequest* request) {
    QV_MAIN_THREAD_ONLY();
    std::weak_ptr<ScriptBridge*> alive = m_alive;
    // Held until the call is answered; let go on the main thread, where the
    // reader's callbacks end.
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                 [](WebKitURISchemeRequest* done) { g_object_unref(done); });
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    read_call_body(
        current_uri(), body, kMaxBridgeCallBytes,
        [alive](std::string_view head) -> Status {
            const auto bridge = alive.lock();
            if (!bridge || *bridge == nullptr)
                return make_error("Refused a bridge call: this view has no bridge");
            return check_bridge_call_head((*bridge)->current_uri(), head, (*bridge)->m_key);
        },
        [alive, held](Result<std::string> read) {
            if (!read) {
                PendingRequest(held.get(), false).refuse(std::move(read).error().message);
                return;
            }
            const auto bridge = alive.lock();
            if (!bridge || *bridge == nullptr) {
                PendingRequest(held.get(), false).refuse("Refused a bridge call: this view has no bridge");
                return;
            }
            (*bridge)->handle_call_body(held.get(), std::move(read).value());
        });
    if (body != nullptr)
        g_object_unref(body);
}

// The whole body is in; the caller is checked again (the view may have moved
// to another document meanwhile) and the call read.
void ScriptBridge::handle_call_body(WebKitURISchemeRequest* request, std::string body) {
    QV_MAIN_THREAD_ONLY();
    auto call = read_bridge_call_body(current_uri(), body, m_key);
    body = std::string();  // the bytes are in the call now
    if (!call) {
        PendingRequest(request, false).refuse(call.error().message);
        return;
    }
    auto pending = std::make_unique<PendingRequest>(request, call->bytes_answer);
    auto responder = main_thread_responder(std::move(pending), call->command);
    route(std::move(call).value(), std::move(responder));
}

std::string ScriptBridge::current_uri() const {
    QV_MAIN_THREAD_ONLY();
    const char* uri = m_view != nullptr ? webkit_web_view_get_uri(m_view) : nullptr;
    return uri != nullptr ? uri : "";
}

int ScriptBridge::on_message(WebKitUserContentManager*, void* value, void* reply, void* self) {
    static_cast<ScriptBridge*>(self)->handle(value, reply);
    return TRUE;
}

// The message and its reply are WebKit's, made for this one handler run: the
// reply is given here and now (a refusal, or null for "taken"), and nothing
// of either is kept. The call's answer travels later on its own, by id.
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
    if (call->call_id.empty()) {
        refuse(reply, "Refused a bridge call: the message has no call id");
        return;
    }
    JSCValue* taken = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, taken);
    g_object_unref(taken);
    auto pending = std::make_unique<PendingAnswer>(m_answers, std::move(call->call_id));
    auto responder = main_thread_responder(std::move(pending), call->command);
    route(std::move(call).value(), std::move(responder));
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
