#include "auth/commands.h"

#include "auth/session_commands.h"
#include "auth/sign_in_commands.h"

namespace qv::auth {

using core::as_json;

void register_commands(core::CommandTable& table) {
    table.add("is_authenticated", core::Pool::Blocking,
              [](const core::Context& context, const core::Args&) -> Result<core::Json> {
                  return core::Json(is_authenticated(context));
              });
    table.add("get_user_info", core::Pool::Blocking,
              [](const core::Context& context, const core::Args&) -> Result<core::Json> {
                  QV_TRY(const UserInfo info, get_user_info(context));
                  return user_info_to_json(info);
              });
    table.add("sign_out", core::Pool::Blocking,
              [](const core::Context& context, const core::Args&) -> Result<core::Json> {
                  return core::Json(sign_out(context));
              });
    table.add("start_auth_flow", core::Pool::Quick,
              [](const core::Context& context, const core::Args& args) -> Result<core::Json> {
                  QV_TRY(const std::string client_id, args.text("clientId"));
                  QV_TRY(const std::string tenant_id, args.text("tenantId"));
                  QV_TRY(const std::string redirect_uri, args.text("redirectUri"));
                  QV_TRY(const std::string scopes, args.text("scopes"));
                  QV_TRY(const AuthUrlResponse response,
                         start_auth_flow(context, client_id, tenant_id, redirect_uri, scopes));
                  return auth_url_response_to_json(response);
              });
    table.add("handle_oauth_callback", core::Pool::Blocking,
              [](const core::Context& context, const core::Args& args) -> Result<core::Json> {
                  QV_TRY(const std::string callback_url, args.text("callbackUrl"));
                  QV_TRY(const std::string client_id, args.text("clientId"));
                  QV_TRY(const std::string tenant_id, args.text("tenantId"));
                  QV_TRY(const std::string redirect_uri, args.text("redirectUri"));
                  return as_json(handle_oauth_callback(context, callback_url, client_id, tenant_id, redirect_uri));
              });
    table.add("get_access_token", core::Pool::Blocking,
              [](const core::Context& context, const core::Args& args) -> Result<core::Json> {
                  QV_TRY(const std::string client_id, args.text("clientId"));
                  QV_TRY(const std::string tenant_id, args.text("tenantId"));
                  return as_json(get_access_token(context, client_id, tenant_id));
              });
}

}  // namespace qv::auth
