// The WHATWG basic URL parser, as a state machine over the input's bytes.
//
// Working on UTF-8 bytes instead of code points gives the same result: every
// delimiter the machine looks at is ASCII, and every encode set holds every
// byte above 0x7E, so a non-ASCII code point is always written as the
// percent-escapes of its UTF-8 bytes. Only the host parser decodes UTF-8.
#include <cstdint>
#include <vector>

#include "platform/ascii.h"
#include "platform/url/host_parser.h"
#include "platform/url/percent_encoding.h"
#include "platform/url/special_schemes.h"
#include "platform/url/url.h"
#include "platform/utf8.h"

namespace qv::platform::url {

namespace {

// Bytes are read as unsigned char (0..255), so no byte can equal this.
constexpr int kEof = -1;

// A step may switch state and move m_pointer back, so that the next state rereads the same byte.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// The URL being built, with its path as a list of segments.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    // Segments hold no slashes; url_from uses them only while opaque_path is unset.
    std::vector<std::string> path;
    // Set when a non-special scheme is not followed by "/", and filled with the already escaped
    // path text.
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const { return is_special_scheme(scheme); }
};

// Splits the base's serialised path back into segments, so the relative states can copy and
// shorten it.
Record record_from(const Url& url) {
    const auto& parts = url.components();
    Record record;
    record.scheme = parts.scheme;
    record.username = parts.username;
    record.password = parts.password;
    record.host = parts.host;
    record.port = parts.port;
    record.query = parts.query;
    record.fragment = parts.fragment;
    if (parts.opaque_path) {
        record.opaque_path = parts.path;
    } else if (!parts.path.empty()) {
        // "/a/b/" -> "a", "b", "": segments never hold "/".
        std::size_t start = 1;
        for (;;) {
            const auto slash = parts.path.find('/', start);
            if (slash == std::string::npos) {
                record.path.push_back(parts.path.substr(start));
                break;
            }
            record.path.push_back(parts.path.substr(start, slash - start));
            start = slash + 1;
        }
    }
    return record;
}

// Each segment is preceded by "/": "a", "b", "" give "/a/b/", and no segments give an empty path.
Url url_from(Record record) {
    Url::Components parts;
    parts.scheme = std::move(record.scheme);
    parts.username = std::move(record.username);
    parts.password = std::move(record.password);
    parts.host = std::move(record.host);
    parts.port = record.port;
    if (record.opaque_path) {
        parts.opaque_path = true;
        parts.path = std::move(*record.opaque_path);
    } else {
        for (const auto& segment : record.path)
            parts.path += "/" + segment;
    }
    parts.query = std::move(record.query);
    parts.fragment = std::move(record.fragment);
    return Url(std::move(parts));
}

// Accepts "C|" as well as "C:"; for the first segment of a file path, the path state rewrites '|'
// to ':'.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// The escape matches in either case; the buffer checked is already path-encoded, but '.' and '%'
// are never escaped there.
bool is_single_dot(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

// The unsigned cast keeps bytes of 0x80 and up from counting.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string prepare_input(std::string_view raw) {
    // A byte sequence that is not UTF-8 reads as the text a browser would
    // make of it: each invalid sequence becomes U+FFFD.
    const std::string text = clean_utf8(raw);
    std::string_view trimmed = text;
    while (!trimmed.empty() && is_c0_control_or_space(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && is_c0_control_or_space(trimmed.back()))
        trimmed.remove_suffix(1);
    std::string out;
    out.reserve(trimmed.size());
    for (const char c : trimmed)
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

// Runs the state machine over prepared input, one byte per step, building m_url. The states share
// m_buffer for the text of the component being read, and a step rewinds m_pointer when the next
// state must see the current byte again.
class Parser {
public:
    // The base is converted to a Record once, so the relative and file states copy its fields and
    // segments directly.
    Parser(std::string input, const Url* base) : m_input(std::move(input)) {
        if (base != nullptr)
            m_base = record_from(*base);
    }

    // The loop stops only after a step at the end leaves the pointer there, so a state that
    // rewinds at kEof hands the end to its next state, as Host does to PathStart.
    Result<Url> run() {
        const auto n = static_cast<std::ptrdiff_t>(m_input.size());
        for (;;) {
            const int c = m_pointer < n ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)])
                                        : kEof;
            if (auto failure = step(c))
                return make_error(std::move(*failure));
            if (m_pointer >= n)
                break;
            ++m_pointer;
        }
        return url_from(std::move(m_url));
    }

private:
    // The input after the current byte.
    std::string_view remaining() const {
        // Empty at the end, where next exceeds the size.
        const auto next = static_cast<std::size_t>(m_pointer + 1);
        return next <= m_input.size() ? std::string_view(m_input).substr(next) : std::string_view();
    }
    // The input from the current byte on.
    std::string_view from_pointer() const {
        const auto here = static_cast<std::size_t>(m_pointer);
        return here <= m_input.size() ? std::string_view(m_input).substr(here) : std::string_view();
    }
    bool special() const { return m_url.special(); }
    static bool is_path_end(int c) { return c == kEof || c == '/' || c == '?' || c == '#'; }

    // One step of the machine; an error text on failure.
    std::optional<std::string> step(int c) {
        switch (m_state) {
        case State::SchemeStart:
            // Input not starting with a letter has no scheme; NoScheme rereads the same byte.
            if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
                m_buffer += ascii_lower(static_cast<char>(c));
                m_state = State::Scheme;
            } else {
                m_state = State::NoScheme;
                --m_pointer;
            }
            return std::nullopt;

        case State::Scheme:
            if (c != kEof && (is_ascii_alphanumeric(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
                m_buffer += ascii_lower(static_cast<char>(c));
            } else if (c == ':') {
                // The lower-cased scheme, and whether the base shares it, choose the next state.
                m_url.scheme = m_buffer;
                m_buffer.clear();
                if (m_url.scheme == "file") {
                    m_state = State::File;
                } else if (special() && m_base && m_base->scheme == m_url.scheme) {
                    m_state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    m_state = State::SpecialAuthoritySlashes;
                } else if (!remaining().empty() && remaining().front() == '/') {
                    // A non-special scheme followed by "/" has an authority or a path; otherwise
                    // the rest is an opaque path, as in "mailto:a@b".
                    m_state = State::PathOrAuthority;
                    ++m_pointer;
                } else {
                    m_url.opaque_path = std::string();
                    m_state = State::OpaquePath;
                }
            } else {
                // Not a scheme after all ("a b:", or "ab" at the end): NoScheme starts again from
                // byte 0, since run adds one to -1.
                m_buffer.clear();
                m_state = State::NoScheme;
                m_pointer = -1;
            }
            return std::nullopt;

        case State::NoScheme:
            // Without a base, schemeless input fails; with an opaque-path base, only input
            // starting with '#' resolves.
            if (!m_base || (m_base->opaque_path && c != '#'))
                return m_base ? "relative URL with a cannot-be-a-base base" : "relative URL without a base";
            if (m_base->opaque_path && c == '#') {
                m_url.scheme = m_base->scheme;
                m_url.opaque_path = m_base->opaque_path;
                m_url.query = m_base->query;
                m_url.fragment = std::string();
                m_state = State::Fragment;
            } else if (m_base->scheme != "file") {
                m_state = State::Relative;
                --m_pointer;
            } else {
                m_state = State::File;
                --m_pointer;
            }
            return std::nullopt;

        case State::SpecialRelativeOrAuthority:
            // Two slashes mean an authority follows; otherwise input such as "http:foo" is read
            // relative to a base of the same scheme.
            if (c == '/' && !remaining().empty() && remaining().front() == '/') {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                m_state = State::Relative;
                --m_pointer;
            }
            return std::nullopt;

        case State::PathOrAuthority:
            if (c == '/') {
                m_state = State::Authority;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            return std::nullopt;

        case State::Relative:
            m_url.scheme = m_base->scheme;
            if (c == '/') {
                m_state = State::RelativeSlash;
            } else if (special() && c == '\\') {
                m_state = State::RelativeSlash;
            } else {
                // Anything but a slash keeps the base's authority, path and query. At kEof the
                // result is the base without its fragment, and a path drops the base's last
                // segment and its query.
                m_url.username = m_base->username;
                m_url.password = m_base->password;
                m_url.host = m_base->host;
                m_url.port = m_base->port;
                m_url.path = m_base->path;
                m_url.query = m_base->query;
                if (c == '?') {
                    m_url.query = std::string();
                    m_state = State::Query;
                } else if (c == '#') {
                    m_url.fragment = std::string();
                    m_state = State::Fragment;
                } else if (c != kEof) {
                    m_url.query.reset();
                    shorten_path(m_url);
                    m_state = State::Path;
                    --m_pointer;
                }
            }
            return std::nullopt;

        case State::RelativeSlash:
            // For special schemes '\' counts as '/', and a second slash starts an authority; a
            // single slash keeps the base's authority and starts an absolute path.
            if (special() && (c == '/' || c == '\\')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                m_state = State::Authority;
            } else {
                m_url.username = m_base->username;
                m_url.password = m_base->password;
                m_url.host = m_base->host;
                m_url.port = m_base->port;
                m_state = State::Path;
                --m_pointer;
            }
            return std::nullopt;

        case State::SpecialAuthoritySlashes:
            if (c == '/' && !remaining().empty() && remaining().front() == '/') {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                // One slash, or none, after a special scheme is tolerated; the byte is reread as
                // the start of the authority.
                m_state = State::SpecialAuthorityIgnoreSlashes;
                --m_pointer;
            }
            return std::nullopt;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                m_state = State::Authority;
                --m_pointer;
            }
            return std::nullopt;

        case State::Authority:
            if (c == '@') {
                if (m_at_sign_seen)
                    m_buffer.insert(0, "%40");
                m_at_sign_seen = true;
                for (const char byte : m_buffer) {
                    // Only the first ':' splits user from password; later ones are escaped into
                    // the password.
                    if (byte == ':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    percent_encode_append(m_password_token_seen ? m_url.password : m_url.username,
                                          std::string_view(&byte, 1), EncodeSet::Userinfo);
                }
                m_buffer.clear();
            } else if (is_path_end(c) || (special() && c == '\\')) {
                if (m_at_sign_seen && m_buffer.empty())
                    return "empty host";
                m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
                m_buffer.clear();
                m_state = State::Host;
            } else {
                m_buffer += static_cast<char>(c);
            }
            return std::nullopt;

        case State::Host:
            // A ':' inside brackets belongs to the IPv6 address, not to a port.
            if (c == ':' && !m_inside_brackets) {
                if (m_buffer.empty())
                    return "empty host";
                auto host = parse_host(m_buffer, !special());
                if (!host)
                    return host.error().message;
                m_url.host = std::move(*host);
                m_buffer.clear();
                m_state = State::Port;
            } else if (is_path_end(c) || (special() && c == '\\')) {
                --m_pointer;
                if (special() && m_buffer.empty())
                    return "empty host";
                auto host = parse_host(m_buffer, !special());
                if (!host)
                    return host.error().message;
                m_url.host = std::move(*host);
                m_buffer.clear();
                m_state = State::PathStart;
            } else {
                if (c == '[')
                    m_inside_brackets = true;
                if (c == ']')
                    m_inside_brackets = false;
                m_buffer += static_cast<char>(c);
            }
            return std::nullopt;

        case State::Port:
            if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
                m_buffer += static_cast<char>(c);
            } else if (is_path_end(c) || (special() && c == '\\')) {
                if (!m_buffer.empty()) {
                    std::uint32_t port = 0;
                    for (const char digit : m_buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        if (port > 65535)
                            return "invalid port number";
                    }
                    const auto fallback = default_port(m_url.scheme);
                    if (fallback && *fallback == port)
                        m_url.port.reset();
                    else
                        m_url.port = static_cast<std::uint16_t>(port);
                    m_buffer.clear();
                }
                m_state = State::PathStart;
                --m_pointer;
            } else {
                return "invalid port number";
            }
            return std::nullopt;

        case State::File:
            // A file URL always has a host, empty to start with.
            m_url.scheme = "file";
            m_url.host = std::string();
            if (c == '/' || c == '\\') {
                m_state = State::FileSlash;
            } else if (m_base && m_base->scheme == "file") {
                // Input without a slash is relative to a file base and takes its host, path and
                // query; a leading drive letter replaces the whole base path instead of its last
                // segment.
                m_url.host = m_base->host;
                m_url.path = m_base->path;
                m_url.query = m_base->query;
                if (c == '?') {
                    m_url.query = std::string();
                    m_state = State::Query;
                } else if (c == '#') {
                    m_url.fragment = std::string();
                    m_state = State::Fragment;
                } else if (c != kEof) {
                    m_url.query.reset();
                    if (!starts_with_windows_drive_letter(from_pointer()))
                        shorten_path(m_url);
                    else
                        m_url.path.clear();
                    m_state = State::Path;
                    --m_pointer;
                }
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            return std::nullopt;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                m_state = State::FileHost;
            } else {
                if (m_base && m_base->scheme == "file") {
                    m_url.host = m_base->host;
                    if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->path.empty() &&
                        is_normalized_windows_drive_letter(m_base->path[0]))
                        m_url.path.push_back(m_base->path[0]);
                }
                m_state = State::Path;
                --m_pointer;
            }
            return std::nullopt;

        case State::FileHost:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --m_pointer;
                if (is_windows_drive_letter(m_buffer)) {
                    // The buffer stays: the path state reads it as the drive.
                    m_state = State::Path;
                } else if (m_buffer.empty()) {
                    m_url.host = std::string();
                    m_state = State::PathStart;
                } else {
                    auto host = parse_host(m_buffer, !special());
                    if (!host)
                        return host.error().message;
                    // For file URLs, "localhost" is stored as an empty host.
                    if (*host == "localhost")
                        host->clear();
                    m_url.host = std::move(*host);
                    m_buffer.clear();
                    m_state = State::PathStart;
                }
            } else {
                m_buffer += static_cast<char>(c);
            }
            return std::nullopt;

        case State::PathStart:
            if (special()) {
                m_state = State::Path;
                if (c != '/' && c != '\\')
                    --m_pointer;
            } else if (c == '?') {
                m_url.query = std::string();
                m_state = State::Query;
            } else if (c == '#') {
                m_url.fragment = std::string();
                m_state = State::Fragment;
            } else if (c != kEof) {
                m_state = State::Path;
                if (c != '/')
                    --m_pointer;
            }
            return std::nullopt;

        case State::Path:
            if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
                const bool slash = c == '/' || (special() && c == '\\');
                // ".." removes the previous segment and leaves an empty one when it ends the path:
                // "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
                if (is_double_dot(m_buffer)) {
                    shorten_path(m_url);
                    if (!slash)
                        m_url.path.emplace_back();
                } else if (is_single_dot(m_buffer) && !slash) {
                    // A "." segment is dropped, leaving an empty segment only when it ends the
                    // path, so "/a/." gives "/a/".
                    m_url.path.emplace_back();
                } else if (!is_single_dot(m_buffer)) {
                    // Only the first segment of a file path is normalised from "C|" to "C:".
                    if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_buffer))
                        m_buffer[1] = ':';
                    m_url.path.push_back(m_buffer);
                }
                m_buffer.clear();
                if (c == '?') {
                    m_url.query = std::string();
                    m_state = State::Query;
                }
                if (c == '#') {
                    m_url.fragment = std::string();
                    m_state = State::Fragment;
                }
            } else {
                // Escaping goes byte by byte with the path set, so a multi-byte UTF-8 character
                // yields one escape per byte.
                percent_encode_append(m_buffer, std::string_view(m_input).substr(static_cast<std::size_t>(m_pointer), 1),
                                      EncodeSet::Path);
            }
            return std::nullopt;

        case State::OpaquePath:
            if (c == '?') {
                m_url.query = std::string();
                m_state = State::Query;
            } else if (c == '#') {
                m_url.fragment = std::string();
                m_state = State::Fragment;
            } else if (c == ' ' && (remaining().starts_with('?') || remaining().starts_with('#'))) {
                // A space right before the query or fragment is escaped, so
                // the serialisation parses back to the same path.
                *m_url.opaque_path += "%20";
            } else if (c != kEof) {
                // Only C0 controls and non-ASCII bytes are escaped; a space elsewhere stays
                // literal.
                percent_encode_append(*m_url.opaque_path,
                                      std::string_view(m_input).substr(static_cast<std::size_t>(m_pointer), 1),
                                      EncodeSet::C0Control);
            }
            return std::nullopt;

        case State::Query:
            if (c == '#' || c == kEof) {
                // The query is collected raw and escaped as a whole when it ends; special schemes
                // also escape the apostrophe.
                percent_encode_append(*m_url.query, m_buffer, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                m_buffer.clear();
                if (c == '#') {
                    m_url.fragment = std::string();
                    m_state = State::Fragment;
                }
            } else {
                m_buffer += static_cast<char>(c);
            }
            return std::nullopt;

        case State::Fragment:
            // The fragment runs to the end of the input; a later '#' stays literal because it is
            // not in the fragment set.
            if (c != kEof)
                percent_encode_append(*m_url.fragment,
                                      std::string_view(m_input).substr(static_cast<std::size_t>(m_pointer), 1),
                                      EncodeSet::Fragment);
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::string m_input;
    std::optional<Record> m_base;
    Record m_url;
    State m_state = State::SchemeStart;
    // Cleared whenever a component ends, so one buffer serves the scheme, authority, host, port,
    // path and query states in turn.
    std::string m_buffer;
    // These persist across several '@', so later userinfo text appends to the username or password
    // already built.
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    // Signed because rewinding at the first byte sets it to -1.
    std::ptrdiff_t m_pointer = 0;
};

}  // namespace

Result<Url> parse(std::string_view input, const Url* base) {
    // A base with an empty href, such as a default-constructed Url, counts as no base, so relative
    // input fails.
    if (base != nullptr && base->href().empty())
        base = nullptr;
    // The states never see tabs, newlines or surrounding spaces, because only the prepared text
    // reaches the parser.
    return Parser(prepare_input(input), base).run();
}

}  // namespace qv::platform::url
