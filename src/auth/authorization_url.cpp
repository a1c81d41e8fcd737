#include "auth/authorization_url.h"

#include <utility>
#include <vector>

#include "auth/oauth_session.h"
#include "auth/pkce.h"
#include "platform/clock.h"
#include "platform/url/url.h"

namespace qv::auth {

Json auth_url_response_to_json(const AuthUrlResponse& response) {
    Json out = Json::object();
    out["url"] = response.url;
    out["state"] = response.state;
    return out;
}

Result<AuthUrlResponse> build_authorization_url(std::string_view signin_host, const platform::Clock& clock,
                                                std::string_view client_id, std::string_view tenant_id,
                                                std::string_view redirect_uri, std::string_view scopes) {
    OAuthSession session;
    QV_TRY(session.code_verifier, generate_random_string(128));
    session.code_challenge = code_challenge_for(session.code_verifier);
    QV_TRY(session.state, generate_random_string(32));
    const auto seconds = clock.unix_seconds();
    session.created_at = seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);

    const std::vector<std::pair<std::string_view, std::string_view>> pairs = {
        {"client_id", client_id},
        {"response_type", "code"},
        {"redirect_uri", redirect_uri},
        {"response_mode", "query"},
        {"scope", scopes},
        {"state", session.state},
        {"code_challenge", session.code_challenge},
        {"code_challenge_method", "S256"},
        {"prompt", "select_account"},
    };
    std::string url = "https://" + std::string(signin_host) + "/" + std::string(tenant_id) + "/oauth2/v2.0/authorize?";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0)
            url += '&';
        url += pairs[i].first;
        url += '=';
        url += platform::url::percent_encode_alnum(pairs[i].second);
    }

    std::string state = session.state;
    QV_CHECK(OAUTH_SESSION.replace(std::move(session)));
    return AuthUrlResponse{std::move(url), std::move(state)};
}

}  // namespace qv::auth
