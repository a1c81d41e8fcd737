#include "auth/sign_in_commands.h"

#include <utility>

#include "auth/callback_url.h"
#include "auth/token_endpoint.h"
#include "auth/token_vault_access.h"
#include "core/host_state.h"

namespace qv::auth {

Result<AuthUrlResponse> start_auth_flow(const core::Context& context, std::string_view client_id,
                                        std::string_view tenant_id, std::string_view redirect_uri,
                                        std::string_view scopes) {
    auto started = build_authorization_url(context.state, context.settings.identity_signin_host, context.clock,
                                           client_id, tenant_id, redirect_uri, scopes);
    // Only once the new sign-in has replaced the old one: from then on a code
    // of the old one fails the state check before anything is sent.
    if (started)
        context.state.forget_sent_codes();
    return started;
}

namespace {

Result<std::string> redeem_and_store(const core::Context& context, const CallbackParams& params,
                                     std::string_view client_id, std::string_view tenant_id,
                                     std::string_view redirect_uri) {
    QV_TRY(const TokenResponse tokens,
           exchange_code_for_tokens(context, params.code, params.state, client_id, tenant_id, redirect_uri));
    QV_CHECK(vault_of(context).store_tokens(tokens.access_token, tokens.refresh_token, tokens.id_token,
                                            tokens.expires_in, tokens.token_type));
    return std::string("Authentication successful");
}

}  // namespace

Result<std::string> handle_oauth_callback(const core::Context& context, std::string_view callback_url,
                                          std::string_view client_id, std::string_view tenant_id,
                                          std::string_view redirect_uri) {
    QV_TRY(const CallbackParams params, parse_callback_url(callback_url));
    // A redirect that no pending sign-in expects fails here, without taking a
    // place among the redemptions.
    QV_TRY([[maybe_unused]] const core::OAuthSession pending,
           context.state.oauth_session(params.state, context.clock));

    return context.state.redeem_code_once(
        params.code, [&] { return redeem_and_store(context, params, client_id, tenant_id, redirect_uri); });
}

namespace {

Result<std::string> refresh_and_store(const core::Context& context, std::string_view client_id,
                                      std::string_view tenant_id) {
    TokenStorage vault = vault_of(context);
    // A refresh that ended just before this one was started may already
    // have stored a valid token.
    if (vault.has_valid_tokens()) {
        QV_TRY(StoredTokens stored, vault.get_tokens());
        return std::move(stored.access_token);
    }
    auto stored = vault.get_tokens();
    if (!stored)
        return make_error("No tokens found. Please sign in.");
    if (!stored->refresh_token)
        return make_error("No refresh token available. Please sign in again.");
    auto refreshed = refresh_access_token(context, *stored->refresh_token, client_id, tenant_id);
    if (!refreshed) {
        // A refused grant never works again: drop the set, so the vault
        // reads as signed out and the user signs in anew. Only while it is
        // still the set whose refresh token was refused: a sign-in that
        // completed meanwhile stored a new one.
        if (refreshed.error().grant_revoked) {
            if (auto now_stored = vault.get_tokens(); now_stored && now_stored->refresh_token == stored->refresh_token)
                vault.clear_tokens();
        }
        return std::move(refreshed).error().error;
    }
    const TokenResponse tokens = std::move(refreshed).value();
    QV_CHECK(vault.store_tokens(tokens.access_token, tokens.refresh_token, tokens.id_token, tokens.expires_in,
                                tokens.token_type));
    return tokens.access_token;
}

}  // namespace

Result<std::string> get_access_token(const core::Context& context, std::string_view client_id,
                                     std::string_view tenant_id) {
    TokenStorage vault = vault_of(context);
    if (vault.has_valid_tokens()) {
        QV_TRY(StoredTokens stored, vault.get_tokens());
        return std::move(stored.access_token);
    }

    // Callers that find the token expired at the same time share one
    // refresh (see HostState::refresh_once).
    return context.state.refresh_once(client_id, tenant_id,
                                      [&] { return refresh_and_store(context, client_id, tenant_id); });
}

}  // namespace qv::auth
