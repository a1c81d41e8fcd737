/*
 * Maps a request path of the asset scheme to the keys tried in the packed table, and a served key
 * to a content type. The path is cut at its query or fragment and loses one trailing slash. It is
 * then percent-decoded, made valid UTF-8, and given exactly one leading slash. From this it yields
 * four candidate keys, ending with the root index page. The content type depends only on the key's
 * last extension, looked up in a fixed table.
 */
#include "frontend/asset_lookup.h"

#include <array>
#include <utility>

#include "platform/utf8.h"

namespace qv::frontend {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two hex digits after it; "%zz" or a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string with_one_leading_slash(std::string_view path) {
    // "//a" gives "/a", and an empty path gives "/".
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return "/" + std::string(path);
}

}  // namespace

std::string request_path(std::string_view url_path) {
    // Query and fragment are cut before decoding, so an encoded "%3F" stays in the path as '?'.
    const auto cut = url_path.find_first_of("?#");
    if (cut != std::string_view::npos)
        url_path = url_path.substr(0, cut);
    if (url_path.ends_with('/'))
        url_path.remove_suffix(1);
    std::string decoded = platform::clean_utf8(percent_decode(url_path));
    // Both "/" and "" end up as "index.html".
    if (decoded.empty())
        decoded = "index.html";
    return decoded;
}

std::vector<std::string> lookup_keys(std::string_view url_path) {
    const std::string path = with_one_leading_slash(request_path(url_path));
    // "/help" gives "/help", "/help.html", "/help/index.html" and "/index.html". The last key lets
    // any unmatched path fall back to the root page.
    return {path, path + ".html", path + "/index.html", "/index.html"};
}

std::string content_type_for(std::string_view key) {
    static const std::array<std::pair<std::string_view, std::string_view>, 17> kTypes = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        // The client router uses a route payload only when it comes as
        // text/plain; anything else makes it fall back to a full load.
        {".txt", "text/plain"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
        {".map", "application/json"},
    }};
    // Only the last dot of the last path segment counts, and matching is case-sensitive. "/a.b/c"
    // and "logo.PNG" both get application/octet-stream.
    const auto slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const auto& [suffix, type] : kTypes)
            if (extension == suffix)
                return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace qv::frontend
