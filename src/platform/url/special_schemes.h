#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::platform::url {

// ftp, file, http, https, ws, wss.
inline bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
           scheme == "wss";
}

// The default port of a special scheme (file has none).
inline std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

}  // namespace qv::platform::url
