#include "auth/token_endpoint.h"

#include "core/context.h"
#include "core/host_state.h"
#include "core/strict_record.h"
#include "platform/http/http_client.h"
#include "platform/url/url.h"

namespace qv::auth {

namespace http = platform::http;

namespace {

using core::FieldKind;

// Required fields are read first, in declaration order, so the first missing
// one is the one named; a repeated key is named in declaration order.
constexpr core::FieldSpec kTokenResponseFields[] = {
    {"access_token", "", FieldKind::Text},
    {"refresh_token", "", FieldKind::OptionalText},
    {"id_token", "", FieldKind::OptionalText},
    {"expires_in", "", FieldKind::U64},
    {"token_type", "", FieldKind::Text},
};
constexpr core::RecordSpec kTokenResponse{"TokenResponse", kTokenResponseFields, core::FieldOrder::RequiredFirst,
                                          core::ArrayForm::Refused};

constexpr core::FieldSpec kTokenErrorFields[] = {
    {"error", "", FieldKind::Text},
    {"error_description", "", FieldKind::OptionalText},
};
constexpr core::RecordSpec kTokenError{"TokenErrorResponse", kTokenErrorFields, core::FieldOrder::RequiredFirst,
                                       core::ArrayForm::Refused};

}  // namespace

Result<TokenResponse> read_token_response(std::string_view body) {
    QV_TRY(core::FieldValues fields, core::read_record_text(kTokenResponse, body));
    return TokenResponse{core::take_text(fields[0]), core::take_optional_text(fields[1]),
                         core::take_optional_text(fields[2]), core::take_u64(fields[3]), core::take_text(fields[4])};
}

Result<TokenErrorResponse> read_token_error_response(std::string_view body) {
    QV_TRY(core::FieldValues fields, core::read_record_text(kTokenError, body));
    return TokenErrorResponse{core::take_text(fields[0]), core::take_optional_text(fields[1])};
}

std::string token_url(std::string_view signin_host, std::string_view tenant_id) {
    return "https://" + std::string(signin_host) + "/" + std::string(tenant_id) + "/oauth2/v2.0/token";
}

namespace {

// The outcome of one POST: an answer, or the transport's own text.
struct Posted {
    bool answered = false;
    std::string failure;                       // when not answered
    int status = 0;
    std::optional<std::string> body_bytes;     // nothing when the body could not be received
    std::optional<std::string> body_text;
    std::string body_failure;
};

Posted post_form(const core::Context& context, std::string_view tenant_id, platform::url::QueryPairs fields) {
    Posted out;
    // The client takes a parsed URL; a text that does not parse fails like a
    // request that gets no answer.
    auto url = platform::url::parse(token_url(context.settings.identity_signin_host, tenant_id));
    if (!url) {
        out.failure = url.error().message;
        return out;
    }
    http::Request request{http::Method::Post, std::move(url).value(), {}, http::FormBody{std::move(fields)}};
    auto response = context.http.send(request);
    if (!response) {
        if (response.error().stage == http::TransportError::Stage::Send) {
            out.failure = response.error().message;
            return out;
        }
        out.answered = true;
        out.status = response.error().status;
        out.body_failure = response.error().message;
        return out;
    }
    out.answered = true;
    out.status = response->status;
    out.body_bytes = response->body;
    out.body_text = response->text();
    return out;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

Result<TokenResponse> read_success_body(const Posted& posted) {
    if (!posted.body_bytes)
        return make_error("Failed to parse token response: " + posted.body_failure);
    auto tokens = read_token_response(*posted.body_bytes);
    if (!tokens)
        return make_error("Failed to parse token response: " + tokens.error().message);
    return std::move(tokens).value();
}

}  // namespace

Result<TokenResponse> exchange_code_for_tokens(const core::Context& context, std::string_view code,
                                               std::string_view state, std::string_view client_id,
                                               std::string_view tenant_id, std::string_view redirect_uri) {
    QV_TRY(const core::OAuthSession session, context.state.oauth_session(state, context.clock));
    const Posted posted = post_form(context, tenant_id,
                                    {{"client_id", std::string(client_id)},
                                     {"grant_type", "authorization_code"},
                                     {"code", std::string(code)},
                                     {"redirect_uri", std::string(redirect_uri)},
                                     {"code_verifier", session.code_verifier}});
    if (!posted.answered)
        return make_error("Token request failed: " + posted.failure);
    if (is_success(posted.status)) {
        QV_TRY(TokenResponse tokens, read_success_body(posted));
        // Only the session this exchange redeemed: a sign-in started while
        // the request ran stays pending.
        context.state.clear_oauth_session_if_state(session.state);
        return tokens;
    }
    const std::string body = posted.body_text ? *posted.body_text : "Unknown error";
    if (auto error = read_token_error_response(body))
        return make_error("Token exchange failed: " + error->error + " - " + error->error_description.value_or(""));
    return make_error("Token exchange failed (" + http::status_text(posted.status) + "): " + body);
}

Result<TokenResponse, RefreshFailure> refresh_access_token(const core::Context& context, std::string_view refresh_token,
                                                           std::string_view client_id, std::string_view tenant_id) {
    const Posted posted = post_form(context, tenant_id,
                                    {{"client_id", std::string(client_id)},
                                     {"grant_type", "refresh_token"},
                                     {"refresh_token", std::string(refresh_token)}});
    if (!posted.answered)
        return RefreshFailure{make_error("Token refresh failed: " + posted.failure)};
    if (is_success(posted.status)) {
        auto tokens = read_success_body(posted);
        if (!tokens)
            return RefreshFailure{std::move(tokens).error()};
        return std::move(tokens).value();
    }
    const std::string body = posted.body_text ? *posted.body_text : "Unknown error";
    const auto refusal = read_token_error_response(body);
    return RefreshFailure{make_error("Token refresh failed (" + http::status_text(posted.status) + "): " + body),
                          refusal && refusal->error == "invalid_grant"};
}

}  // namespace qv::auth
