/*
 * Forwards a sign-in redirect to window main as the oauth-callback event. The redirect comes
 * either from a second launch's arguments or from an open-URL list, and each call sends at most
 * one URL.
 */
#include "auth/redirect_delivery.h"

#include "platform/url/url.h"
#include "platform/utf8.h"

namespace qv::auth {

namespace {

constexpr std::string_view kMainWindow = "main";

}  // namespace

void on_second_instance(core::EventSink& events, const std::vector<std::string>& args, const std::string& /*cwd*/) {
    for (const auto& arg : args) {
        if (!std::string_view(arg).starts_with(kRedirectScheme))
            continue;
        // The event sink hands the payload to the page as JSON data and does
        // nothing when window "main" does not exist.
        events.emit(kMainWindow, kOAuthCallbackEvent, core::Json(platform::clean_utf8(arg)));
        events.focus(kMainWindow);
        // Returning after the first match ignores any later redirect arguments.
        return;
    }
}

void on_deep_link_open(core::EventSink& events, std::string_view payload) {
    std::vector<std::string> urls;
    try {
        const core::Json list = core::Json::parse(payload);
        if (!list.is_array())
            return;
        for (const auto& item : list) {
            // One item that is not a string, or not a URL, drops the whole list rather than just
            // that item.
            if (!item.is_string())
                return;
            auto url = platform::url::parse(item.get<std::string>());
            if (!url)
                return;
            urls.push_back(url->href());
        }
    } catch (const core::Json::exception&) {
        return;
    }
    // An empty array sends nothing.
    if (urls.empty())
        return;
    events.emit(kMainWindow, kOAuthCallbackEvent, core::Json(urls.front()));
}

}  // namespace qv::auth
