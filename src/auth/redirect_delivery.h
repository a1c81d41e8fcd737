#pragma once

// Delivery of a sign-in redirect to the page as the event "oauth-callback".
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace qv::auth {

inline constexpr std::string_view kOAuthCallbackEvent = "oauth-callback";
inline constexpr std::string_view kRedirectScheme = "thequorvend://";

// Single-instance hand-over: the first argument that begins with
// "thequorvend://" goes to window "main" unchanged, then the window gets the
// focus. The working folder is not used.
void on_second_instance(core::EventSink& events, const std::vector<std::string>& args, const std::string& cwd);

// Open-URL notification: `payload` is the JSON text of the list of opened
// URLs; the first one, as the URL parser serialises it, goes to window "main".
void on_deep_link_open(core::EventSink& events, std::string_view payload);

}  // namespace qv::auth
