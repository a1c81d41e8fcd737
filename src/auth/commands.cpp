/*
 * Exposes the sign-in operations as named commands. Each run_ adapter reads its text arguments
 * from Args, calls the operation with the context and turns its answer into JSON.
 * register_commands then enters every adapter into the command table with a pool and its argument
 * names.
 */
#include "auth/commands.h"

#include "auth/session_commands.h"
#include "auth/sign_in_commands.h"
#include "core/command_adapters.h"

namespace qv::auth {

using core::as_json;

namespace {

// Answers a bare JSON boolean and reads no arguments.
Result<core::Json> run_is_authenticated(const core::Context& context, const core::Args&) {
    return core::Json(is_authenticated(context));
}

Result<core::Json> run_get_user_info(const core::Context& context, const core::Args&) {
    // A vault failure becomes the command's error rather than a JSON answer.
    QV_TRY(const UserInfo info, get_user_info(context));
    return user_info_to_json(info);
}

Result<core::Json> run_sign_out(const core::Context& context, const core::Args&) {
    return core::Json(sign_out(context));
}

Result<core::Json> run_start_auth_flow(const core::Context& context, const core::Args& args) {
    // The first argument read that fails ends the command before any sign-in starts, so no pending
    // session is replaced.
    QV_TRY(const std::string client_id, args.text("clientId"));
    QV_TRY(const std::string tenant_id, args.text("tenantId"));
    QV_TRY(const std::string redirect_uri, args.text("redirectUri"));
    QV_TRY(const std::string scopes, args.text("scopes"));
    QV_TRY(const AuthUrlResponse response, start_auth_flow(context, client_id, tenant_id, redirect_uri, scopes));
    return auth_url_response_to_json(response);
}

Result<core::Json> run_handle_oauth_callback(const core::Context& context, const core::Args& args) {
    QV_TRY(const std::string callback_url, args.text("callbackUrl"));
    QV_TRY(const std::string client_id, args.text("clientId"));
    QV_TRY(const std::string tenant_id, args.text("tenantId"));
    QV_TRY(const std::string redirect_uri, args.text("redirectUri"));
    return as_json(handle_oauth_callback(context, callback_url, client_id, tenant_id, redirect_uri));
}

Result<core::Json> run_get_access_token(const core::Context& context, const core::Args& args) {
    QV_TRY(const std::string client_id, args.text("clientId"));
    QV_TRY(const std::string tenant_id, args.text("tenantId"));
    return as_json(get_access_token(context, client_id, tenant_id));
}

}  // namespace

void register_commands(core::CommandTable& table) {
    // start_auth_flow only builds a URL and stores the pending session, with no token exchange or
    // vault access; it is the only command placed on Quick.
    table.add("is_authenticated", core::Pool::Blocking, {}, run_is_authenticated);
    table.add("get_user_info", core::Pool::Blocking, {}, run_get_user_info);
    table.add("sign_out", core::Pool::Blocking, {}, run_sign_out);
    // Each listed name is a key the matching adapter reads with args.text.
    table.add("start_auth_flow", core::Pool::Quick, {"clientId", "tenantId", "redirectUri", "scopes"},
              run_start_auth_flow);
    table.add("handle_oauth_callback", core::Pool::Blocking, {"callbackUrl", "clientId", "tenantId", "redirectUri"},
              run_handle_oauth_callback);
    table.add("get_access_token", core::Pool::Blocking, {"clientId", "tenantId"}, run_get_access_token);
}

}  // namespace qv::auth
