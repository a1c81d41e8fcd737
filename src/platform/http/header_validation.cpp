// Request header checks, run before anything is sent: libcurl would pass a
// CR or LF inside a value straight onto the wire, and would send a caller's
// framing headers (a Content-Length shorter than the body smuggles a second
// request into a kept-alive connection; a Host sends it to another name on
// the same front end).
#include "platform/http/http_client.h"

#include "platform/ascii.h"
#include "platform/text_head.h"

namespace qv::platform::http {

namespace {

bool is_token_char(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

std::string hex_byte(unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[c >> 4] + kHex[c & 0xF];
}

// The name as it can be shown on one line: printable ASCII as is, other
// bytes as \xNN.
std::string printable(std::string_view name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += ch;
        else
            out += "\\x" + hex_byte(c).substr(2);
    }
    return out;
}

// Headers that frame the message or route it: the client writes these (or
// none), never a caller.
bool frames_or_routes(std::string_view name) {
    static constexpr std::string_view kNames[] = {"Host",    "Content-Length", "Transfer-Encoding", "Connection",
                                                 "Keep-Alive", "Upgrade",   "TE",                "Trailer"};
    for (const auto framing : kNames)
        if (iequals_ascii(name, framing))
            return true;
    return name.size() >= 6 && iequals_ascii(name.substr(0, 6), "Proxy-");
}

}  // namespace

Status validate_header(const Header& header) {
    if (header.name.empty())
        return make_error("invalid header name \"\": empty");
    // A name is quoted by its head only: it may be a megabyte long.
    const TextHead name = text_head(header.name);
    for (const char ch : header.name)
        if (!is_token_char(static_cast<unsigned char>(ch)))
            return make_error("invalid header name \"" + printable(name.head) + "\"" + name.rest + ": byte " +
                              hex_byte(static_cast<unsigned char>(ch)) + " is not allowed in a header name");
    if (frames_or_routes(header.name))
        return make_error("the header \"" + std::string(name.head) + "\"" + name.rest +
                          " is not sent: it frames or routes the request, which only the HTTP client does");
    // The value itself is never echoed: it may be a credential.
    for (const char ch : header.value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return make_error("invalid value for header \"" + std::string(name.head) + "\"" + name.rest +
                              ": control byte " + hex_byte(c));
    }
    return Ok{};
}

}  // namespace qv::platform::http
