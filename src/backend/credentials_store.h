#pragma once

// The keychain item in which the page keeps its backend token set. The host
// treats the text as opaque: it does not parse, log or cache it, and opens
// the entry anew for every call.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform {
class Keychain;
}

namespace qv::backend {

inline constexpr std::string_view BACKEND_CREDENTIALS_SERVICE = "the_quorvend_backend_api";
inline constexpr std::string_view kBackendCredentialsAccount = "backend_credentials";

// "Credentials saved securely"; replaces whatever was stored.
Result<std::string> save_backend_credentials(platform::Keychain& keychain, std::string_view credentials);

// The stored text, or nothing when there is no item. A keychain that cannot
// be reached, or a stored value that is not UTF-8, is a failure, not "none".
Result<std::optional<std::string>> get_backend_credentials(platform::Keychain& keychain);

// "Credentials cleared", or "No credentials to clear" when there was no item.
Result<std::string> clear_backend_credentials(platform::Keychain& keychain);

}  // namespace qv::backend
