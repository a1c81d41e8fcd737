#pragma once

// The packed front-end as the window's asset scheme serves it
// (quorvend://localhost/<path>). Pure code: the GTK scheme handler only
// copies what this answers into a WebKit response.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::frontend {

struct AssetResponse {
    int status = 200;
    // Sent as response headers, Content-Type and Content-Security-Policy
    // among them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class AssetServer {
public:
    virtual ~AssetServer() = default;
    // `path` is the request URL's path (percent-decoded is the server's job),
    // e.g. "/", "/index.html", "/help", "/_next/static/x.js".
    virtual AssetResponse serve(std::string_view path) const = 0;
};

}  // namespace qv::frontend
