/*
 * Parses the redirect URL's query into code and state. An error sent by the platform, a missing
 * code or a missing state becomes an error text instead.
 */
#include "auth/callback_url.h"

#include <optional>

#include "platform/text_head.h"
#include "platform/url/url.h"

namespace qv::auth {

Result<CallbackParams> parse_callback_url(std::string_view url) {
    auto parsed = platform::url::parse(url);
    if (!parsed)
        return make_error("Invalid callback URL");
    std::optional<std::string> code, state, error, description;
    for (auto& [key, value] : parsed->query_pairs()) {
        if (key == "code")
            code = value;
        else if (key == "state")
            state = value;
        else if (key == "error")
            error = value;
        else if (key == "error_description")
            description = value;
    }
    // An error in the query wins even when a code is present too. Its texts pass through
    // short_head before joining the message.
    if (error)
        return make_error("OAuth error: " + platform::short_head(*error) + " - " +
                          (description ? platform::short_head(*description) : "No description"));
    // The code is checked first, so a query lacking both reports the missing code.
    if (!code)
        return make_error("Missing authorization code");
    if (!state)
        return make_error("Missing state parameter");
    return CallbackParams{std::move(*code), std::move(*state)};
}

}  // namespace qv::auth
