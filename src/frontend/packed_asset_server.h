#pragma once

// The asset server over the packed table: looks a request up in the fixed
// look-up order (asset_lookup.h), decompresses the content, and for HTML documents assembles the
// document's content-security policy (manifest directives + script nonces
// + script hashes), sent as a response header.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "frontend/asset_server.h"
#include "frontend/content_security_policy.h"
#include "frontend/packer/asset_table.h"

namespace qv::frontend {

// A fresh random number for each script nonce; nothing when no randomness
// is available, in which case the element gets an empty nonce and the
// policy admits none.
using NonceSource = std::function<std::optional<std::string>()>;
NonceSource random_nonce_source();

class PackedAssetServer final : public AssetServer {
public:
    PackedAssetServer(const packer::AssetTable& table, ContentSecurityPolicy policy,
                      NonceSource nonces = random_nonce_source());

    AssetResponse serve(std::string_view path) const override;

    // The key a request path resolves to, or empty when not even
    // "/index.html" is packed.
    std::string resolve(std::string_view path) const;

    // The policy as served with the document at `key`, for `document` (the
    // document's text; its nonce placeholders are replaced in place).
    std::string document_policy(std::string_view key, std::string& document) const;

    // Script hashes of a served key: the global list, then the document's.
    std::vector<std::string> script_hashes(std::string_view key) const;

private:
    const packer::AssetTable& m_table;
    ContentSecurityPolicy m_policy;
    NonceSource m_nonces;
    std::unordered_map<std::string_view, std::size_t> m_index;  // key -> entry
};

}  // namespace qv::frontend
