/*
 * Serves the packed table: the constructor indexes entries by key, serve resolves a request
 * through the look-up order, decompresses the content and, for HTML keys, sends the header from
 * document_policy. document_policy swaps each nonce placeholder in the body for a fresh nonce and
 * admits those nonces plus the script hashes in script-src. The index holds string_views of the
 * table's keys, so the table must outlive the server unchanged.
 */
#include "frontend/packed_asset_server.h"

#include <cstdint>
#include <cstring>

#include "frontend/asset_lookup.h"
#include "frontend/packer/brotli_codec.h"
#include "frontend/packer/script_elements.h"
#include "platform/crypto.h"

namespace qv::frontend {

NonceSource random_nonce_source() {
    return []() -> std::optional<std::string> {
        // 64 bits from the OS-seeded generator, written in decimal.
        auto bytes = platform::random_bytes(8);
        if (!bytes)
            return std::nullopt;
        std::uint64_t number = 0;
        // The eight bytes fill a 64-bit integer in host byte order, so a nonce is a decimal string
        // of 1 to 20 digits.
        std::memcpy(&number, bytes->data(), sizeof number);
        return std::to_string(number);
    };
}

PackedAssetServer::PackedAssetServer(const packer::AssetTable& table, ContentSecurityPolicy policy, NonceSource nonces)
    : m_table(table), m_policy(std::move(policy)), m_nonces(std::move(nonces)) {
    m_index.reserve(m_table.entries.size());
    for (std::size_t i = 0; i < m_table.entries.size(); ++i)
        m_index.emplace(m_table.entries[i].key, i);
}

std::string PackedAssetServer::resolve(std::string_view path) const {
    // The first packed candidate wins, so the candidate order from lookup_keys decides which file
    // a path serves.
    for (const auto& key : lookup_keys(path))
        if (m_index.contains(key))
            return key;
    return {};
}

std::vector<std::string> PackedAssetServer::script_hashes(std::string_view key) const {
    std::vector<std::string> hashes = m_table.global_script_hashes;
    if (const auto it = m_table.document_script_hashes.find(key); it != m_table.document_script_hashes.end())
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    return hashes;
}

std::string PackedAssetServer::document_policy(std::string_view key, std::string& document) const {
    std::vector<std::string> script_sources;
    // The search restarts past the inserted nonce, and each placeholder gets its own call to the
    // nonce source, so two script elements never share a nonce.
    for (auto at = document.find(packer::kScriptNoncePlaceholder); at != std::string::npos;
         at = document.find(packer::kScriptNoncePlaceholder, at)) {
        // Never a guessable nonce: without randomness the element keeps an
        // empty one, which no policy source admits.
        const std::string nonce = m_nonces().value_or("");
        document.replace(at, packer::kScriptNoncePlaceholder.size(), nonce);
        at += nonce.size();
        if (!nonce.empty())
            script_sources.push_back("'nonce-" + nonce + "'");
    }
    const auto hashes = script_hashes(key);
    script_sources.insert(script_sources.end(), hashes.begin(), hashes.end());

    // A copy per request keeps the manifest policy unchanged across requests; admit also adds
    // 'self' to script-src when it lacks it.
    ContentSecurityPolicy policy = m_policy;
    if (!script_sources.empty())
        policy.admit("script-src", script_sources);
    // Styles get no nonce: a nonce in style-src would make browsers ignore
    // its 'unsafe-inline', which the documents' inline style attributes and
    // style elements rely on.
    return policy.serialise();
}

AssetResponse PackedAssetServer::serve(std::string_view path) const {
    const std::string key = resolve(path);
    if (key.empty())
        return AssetResponse{404, {{"Content-Type", "text/plain"}}, "Not found"};
    // resolve only returns keys present in the index, so at() finds the entry.
    const auto& entry = m_table.entries[m_index.at(key)];
    const auto& content = m_table.contents[entry.content];
    auto body = packer::brotli_decompress(content.compressed, content.size);
    if (!body)
        return AssetResponse{500, {{"Content-Type", "text/plain"}}, body.error().message};

    AssetResponse response;
    response.status = 200;
    response.headers.emplace_back("Content-Type", content_type_for(key));
    // The body is rewritten in place before it is moved into the response, so the served text
    // carries exactly the nonces named in the header.
    if (key.ends_with(".html"))
        response.headers.emplace_back("Content-Security-Policy", document_policy(key, *body));
    response.body = std::move(*body);
    return response;
}

}  // namespace qv::frontend
