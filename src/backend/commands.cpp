/*
 * Adapts the backend relay and the credential store to host commands. Each handler reads its named
 * arguments, calls the backend function and turns the outcome into JSON. Every command is
 * registered on the blocking pool with the argument names it accepts.
 */
#include "backend/commands.h"

#include "backend/credentials_store.h"
#include "backend/gateway_relay.h"
#include "core/command_adapters.h"

namespace qv::backend {

using core::as_json;

namespace {

// Arguments are read in the order method, url, headers, body, so the first
// bad key is the one reported and a call with bad arguments takes no
// rate-limit slot.
Result<core::Json> run_backend_api_request(const core::Context& ctx, const core::Args& args) {
    QV_TRY(auto method, args.text("method"));
    QV_TRY(auto url, args.text("url"));
    QV_TRY(auto headers, args.text_object("headers"));
    QV_TRY(auto body, args.optional_text("body"));
    return as_json(backend_api_request(
        ctx, BackendApiRequest{std::move(method), std::move(url), std::move(headers), std::move(body)}));
}

Result<core::Json> run_get_backend_credentials(const core::Context& ctx, const core::Args&) {
    // A keychain failure propagates as an error, while a missing item yields JSON null.
    QV_TRY(auto stored, get_backend_credentials(ctx.keychain));
    if (!stored)
        return core::Json(nullptr);
    return core::Json(std::move(*stored));
}

Result<core::Json> run_save_backend_credentials(const core::Context& ctx, const core::Args& args) {
    QV_TRY(auto credentials, args.text("credentials"));
    return as_json(save_backend_credentials(ctx.keychain, credentials));
}

// Clearing when nothing is stored still succeeds, with its own message.
Result<core::Json> run_clear_backend_credentials(const core::Context& ctx, const core::Args&) {
    return as_json(clear_backend_credentials(ctx.keychain));
}

}  // namespace

void register_commands(core::CommandTable& table) {
    // The listed names are the keys the handler reads; body is optional and may be absent.
    table.add("backend_api_request", core::Pool::Blocking, {"method", "url", "headers", "body"},
              run_backend_api_request);
    table.add("get_backend_credentials", core::Pool::Blocking, {}, run_get_backend_credentials);
    table.add("save_backend_credentials", core::Pool::Blocking, {"credentials"}, run_save_backend_credentials);
    table.add("clear_backend_credentials", core::Pool::Blocking, {}, run_clear_backend_credentials);
}

}  // namespace qv::backend
