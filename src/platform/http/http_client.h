#pragma once

// HTTP client over libcurl. Every request starts from libcurl's defaults and
// sets all of its own options; no retry of ours; and every request ends: a
// connect limit, a stall limit (nothing moved either way), an overall limit
// and a cap on the answer's body, checked while it is read. libcurl is handed
// the serialised URL only, limited to http and https, never follows
// redirects, keeps certificate checks on and takes the proxy from the
// environment. It adds no header of its own beyond
// what HTTP framing needs (Host, Content-Length): no Accept, no Expect, no
// default Content-Type, and no Authorization: a URL with a user name or
// password is refused, never turned into Basic credentials.
//
// Transport settings read here only (never by a URL rule):
//   QUORVEND_CONNECT_TO  comma-separated entries in libcurl CONNECT_TO form
//   QUORVEND_CA_FILE     an extra PEM bundle of trust anchors
// and the limits (a positive number; anything else keeps the default):
//   QUORVEND_HTTP_CONNECT_SECONDS   default 30
//   QUORVEND_HTTP_STALL_SECONDS     default 300
//   QUORVEND_HTTP_TOTAL_SECONDS     default 1800
//   QUORVEND_HTTP_MAX_ANSWER_BYTES  default 1073741824 (1 GiB)
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/url/url.h"

namespace qv::platform {
class Environment;
}

namespace qv::platform::http {

enum class Method { Get, Head, Put, Post, Patch, Delete };
std::string_view method_name(Method method);

struct Header {
    std::string name;
    std::string value;
};

// A body written by the WHATWG form serialiser, sent with
// "Content-Type: application/x-www-form-urlencoded".
struct FormBody {
    url::QueryPairs fields;
};

struct Request {
    Method method = Method::Get;
    url::Url url;
    std::vector<Header> headers;
    // No body, raw bytes (as text or as bytes), or a form.
    std::variant<std::monostate, std::string, FormBody, std::vector<std::uint8_t>> body;
    // The body of a successful (2xx) answer is kept in Response::bytes
    // instead of Response::body, for a caller that hands bytes on: a large
    // blob is then never copied from one into the other.
    bool answer_as_bytes = false;
};

struct Response {
    int status = 0;
    // Header lines of the final status line, names and raw value bytes in
    // the order received (without the blanks around a value that HTTP does
    // not count as part of it).
    std::vector<Header> headers;
    std::string body;  // raw bytes, read whole
    // With Request::answer_as_bytes, the body of a 2xx answer (`body` is
    // then empty).
    std::vector<std::uint8_t> bytes = {};

    // First header value with this name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    // The body decoded as text: BOM (UTF-8, UTF-16BE, UTF-16LE) first, then
    // the Content-Type charset, else UTF-8; malformed sequences become U+FFFD.
    // From a response handed over, a body that is already valid UTF-8 is
    // the text itself, moved rather than copied.
    std::string text() const&;
    std::string text() &&;
};

struct TransportError {
    enum class Stage {
        Send,  // nothing usable arrived (invalid header, connect, TLS, protocol)
        Body,  // the status line arrived but the body could not be received
    };
    Stage stage = Stage::Send;
    std::string message;  // one line; never holds the URL's query
    int status = 0;       // for Stage::Body, the status that was received
};

// "404 Not Found"; "599 <unknown status code>" for a code without a standard
// reason phrase.
std::string status_text(int status);
// The standard reason phrase alone, or nothing.
std::optional<std::string_view> reason_phrase(int status);

// Checks that a header name is an HTTP token, that it is not one that frames
// or routes the request (Host, Content-Length, Transfer-Encoding, Connection,
// Keep-Alive, Upgrade, TE, Trailer, Proxy-*: the client's own), and that a
// value holds no CR, LF, NUL or other control byte (tab aside). Error: the
// cause, naming the header.
Status validate_header(const Header& header);

// One Client may serve any number of threads at once. A request may go over
// a connection an earlier request of the same client left open (to the same
// host and port, with the same settings; never a POST or PATCH, which always
// connect anew), and TLS sessions and DNS answers are shared by its requests;
// the parsed trust anchors are shared by the process, loaded once. The host
// makes one Client for the process.
class Client {
public:
    virtual ~Client() = default;
    virtual Result<Response, TransportError> send(const Request& request) = 0;
};

// How long one request may take and how much of its answer is held. The
// defaults let a 20 MB upload finish on a line of 100 kbit/s and wait out a
// backend that works for minutes before it answers (front ends in the cloud
// give up after about four). A limit that ends a request is named in its
// failure: "the server sent nothing for 300 s", "the answer is larger than
// 1 GiB".
struct Limits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    std::chrono::milliseconds stall{std::chrono::seconds(300)};
    std::chrono::milliseconds total{std::chrono::minutes(30)};
    std::uint64_t max_answer_bytes = std::uint64_t{1} << 30;
};

// The transport settings. They change where a connection goes, which CA is
// trusted and when a request gives up, never which URL a rule accepts.
struct TransportSettings {
    // libcurl CONNECT_TO entries ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT",
    // any part may be empty: "::127.0.0.1:8443").
    std::vector<std::string> connect_to;
    // A PEM bundle trusted in addition to the system's trust anchors.
    std::optional<std::string> extra_ca_file;
    Limits limits;
};
// Reads QUORVEND_CONNECT_TO (comma-separated, blanks around entries ignored),
// QUORVEND_CA_FILE (unset or empty: none) and the four limits.
TransportSettings read_transport_settings(const Environment& environment);

// The real client (libcurl), with the transport settings of the process
// environment, or with the settings given.
std::unique_ptr<Client> make_curl_client();
std::unique_ptr<Client> make_curl_client(TransportSettings settings);

}  // namespace qv::platform::http
