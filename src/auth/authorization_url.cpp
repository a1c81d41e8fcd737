/*
 * Starts a sign-in. build_authorization_url generates the PKCE verifier, challenge and state and
 * stores them as the pending session in host_state. It then returns the authorization URL with the
 * state unencoded. auth_url_response_to_json shapes that answer for the page.
 */
#include "auth/authorization_url.h"

#include <utility>

#include "auth/pkce.h"
#include "core/host_state.h"
#include "platform/clock.h"
#include "platform/url/url.h"

namespace qv::auth {

core::Json auth_url_response_to_json(const AuthUrlResponse& response) {
    core::Json out = core::Json::object();
    out["url"] = response.url;
    out["state"] = response.state;
    return out;
}

Result<AuthUrlResponse> build_authorization_url(core::HostState& host_state, std::string_view signin_host,
                                                const platform::Clock& clock, std::string_view client_id,
                                                std::string_view tenant_id, std::string_view redirect_uri,
                                                std::string_view scopes) {
    core::OAuthSession session;
    // 128 characters is the longest verifier PKCE allows. A failing random source ends the call
    // before any pending session is replaced.
    QV_TRY(session.code_verifier, generate_random_string(128));
    session.code_challenge = code_challenge_for(session.code_verifier);
    QV_TRY(session.state, generate_random_string(32));
    const auto seconds = clock.unix_seconds();
    // A clock reading before the epoch is stored as 0 rather than converted to a huge unsigned
    // value.
    session.created_at = seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);

    // The caller's values and the generated ones are percent-encoded; the
    // fixed values are written as they are (so "prompt=select_account" keeps
    // its underscore, as the platform documents the parameter).
    struct Pair {
        std::string_view key;
        std::string_view value;
        bool encode;
    };
    const Pair pairs[] = {
        {"client_id", client_id, true},
        {"response_type", "code", false},
        {"redirect_uri", redirect_uri, true},
        {"response_mode", "query", false},
        {"scope", scopes, true},
        {"state", session.state, true},
        {"code_challenge", session.code_challenge, true},
        {"code_challenge_method", "S256", false},
        {"prompt", "select_account", false},
    };
    std::string url = "https://" + std::string(signin_host) + "/" + std::string(tenant_id) + "/oauth2/v2.0/authorize?";
    bool first = true;
    // first keeps the ampersand off the first pair, so the query is key=value pairs joined by
    // single ampersands.
    for (const auto& pair : pairs) {
        if (!first)
            url += '&';
        first = false;
        url += pair.key;
        url += '=';
        url += pair.encode ? platform::url::percent_encode_alnum(pair.value) : std::string(pair.value);
    }

    // The state is copied before the session moves into host_state on the next line, since the
    // caller needs it to match the later redirect.
    std::string state = session.state;
    // When the pending session cannot be replaced, no URL is returned, so no browser sign-in
    // starts with a state nothing holds.
    QV_CHECK(host_state.replace_oauth_session(std::move(session)));
    return AuthUrlResponse{std::move(url), std::move(state)};
}

}  // namespace qv::auth
