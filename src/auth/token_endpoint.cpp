/*
 * Talks to the identity platform's token endpoint: token_url builds the address, post_form sends
 * one form POST through the shared HTTP client, and the record specs below turn answer bodies into
 * structs. exchange_code_for_tokens needs a pending session found by its state, posts the code
 * with that session's verifier and clears that session only after a success body reads.
 * refresh_access_token posts the refresh grant and reports failures as RefreshFailure. For a
 * non-success answer both first try the error record, then fall back to the status and raw body.
 */
#include "auth/token_endpoint.h"

#include "core/context.h"
#include "core/host_state.h"
#include "core/strict_record.h"
#include "platform/http/answer.h"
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

// Only `error` is required, so any object with a string `error` reads, whatever else it holds.
constexpr core::FieldSpec kTokenErrorFields[] = {
    {"error", "", FieldKind::Text},
    {"error_description", "", FieldKind::OptionalText},
};
constexpr core::RecordSpec kTokenError{"TokenErrorResponse", kTokenErrorFields, core::FieldOrder::RequiredFirst,
                                       core::ArrayForm::Refused};

}  // namespace

// The values come back in kTokenResponseFields order, so fields[0] is access_token and fields[3]
// is expires_in; reordering the array means changing these indexes too.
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

// One POST of a form. Error: the transport's own text when no answer came.
Result<http::Answer> post_form(const core::Context& context, std::string_view tenant_id,
                               platform::url::QueryPairs fields) {
    // The client takes a parsed URL; a text that does not parse fails like a
    // request that gets no answer.
    auto url = platform::url::parse(token_url(context.settings.identity_signin_host, tenant_id));
    if (!url)
        return make_error(url.error().message);
    http::Request request{http::Method::Post, std::move(url).value(), {}, http::FormBody{std::move(fields)}};
    return http::exchange(context.http, request);
}

Result<TokenResponse> read_success_body(const http::Answer& answer) {
    // A body that cannot be read and a body that is not a valid token record get the same context
    // text.
    QV_TRY_CONTEXT(const std::string body, answer.bytes(), "Failed to parse token response");
    QV_TRY_CONTEXT(TokenResponse tokens, read_token_response(body), "Failed to parse token response");
    return tokens;
}

}  // namespace

Result<TokenResponse> exchange_code_for_tokens(const core::Context& context, std::string_view code,
                                               std::string_view state, std::string_view client_id,
                                               std::string_view tenant_id, std::string_view redirect_uri) {
    // Without a session for this state, as oauth_session judges it against the clock, the call
    // fails before any request is sent.
    QV_TRY(const core::OAuthSession session, context.state.oauth_session(state, context.clock));
    QV_TRY_CONTEXT(const http::Answer answer,
                   post_form(context, tenant_id,
                             {{"client_id", std::string(client_id)},
                              {"grant_type", "authorization_code"},
                              {"code", std::string(code)},
                              {"redirect_uri", std::string(redirect_uri)},
                              {"code_verifier", session.code_verifier}}),
                   "Token request failed");
    if (answer.success()) {
        // If the success body does not read, this returns early and the session stays pending.
        QV_TRY(TokenResponse tokens, read_success_body(answer));
        // Only the session this exchange redeemed: a sign-in started while
        // the request ran stays pending.
        context.state.clear_oauth_session_if_state(session.state);
        return tokens;
    }
    const std::string body = answer.text_or_unknown();
    // An error body {"error":"invalid_grant"} with no description gives "Token exchange failed:
    // invalid_grant - ", with nothing after the dash.
    if (auto error = read_token_error_response(body))
        return make_error("Token exchange failed: " + error->error + " - " + error->error_description.value_or(""));
    return make_error("Token exchange failed (" + answer.status_text() + "): " + body);
}

Result<TokenResponse, RefreshFailure> refresh_access_token(const core::Context& context, std::string_view refresh_token,
                                                           std::string_view client_id, std::string_view tenant_id) {
    auto posted = post_form(context, tenant_id,
                            {{"client_id", std::string(client_id)},
                             {"grant_type", "refresh_token"},
                             {"refresh_token", std::string(refresh_token)}});
    // A transport failure, an unparsable URL included, is never marked as a revoked grant.
    if (!posted)
        return RefreshFailure{with_context("Token refresh failed", posted.error())};
    const http::Answer& answer = posted.value();
    if (answer.success()) {
        auto tokens = read_success_body(answer);
        if (!tokens)
            return RefreshFailure{std::move(tokens).error()};
        return std::move(tokens).value();
    }
    const std::string body = answer.text_or_unknown();
    // The message always carries the raw body; grant_revoked is set only when the body reads as an
    // error record whose error is exactly invalid_grant, so a non-JSON body or invalid_request
    // leaves it false.
    const auto refusal = read_token_error_response(body);
    return RefreshFailure{make_error("Token refresh failed (" + answer.status_text() + "): " + body),
                          refusal && refusal->error == "invalid_grant"};
}

}  // namespace qv::auth
