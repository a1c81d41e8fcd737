#pragma once

// The asset scheme "quorvend": the packed front-end under
// quorvend://localhost/, marked secure (a secure context for the page) and
// CORS-enabled, answered from the front-end's AssetServer with its status and
// headers (Content-Type and the content-security policy among them).
#include <memory>
#include <string>
#include <string_view>

#include "frontend/asset_server.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace qv::app {

// Registers the scheme on `context`; the server lives as long as the context.
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const frontend::AssetServer> assets);

// What the server is asked for: the request URI's path as it was written
// (percent-decoding is the server's job), without query or fragment; empty
// when the URI is not quorvend://localhost/...
std::string asset_request_path(std::string_view uri);

}  // namespace qv::app
