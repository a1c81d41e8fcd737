#pragma once

// The JSON description of a backend response that the relay hands the page:
//   {"body":...,"headers":{...},"status":200,"statusText":"OK"}
// written compactly with every object's keys in byte-wise order.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/http/http_client.h"

namespace qv::backend {

// nlohmann's std::map-backed object: keys always in byte-wise order, and of
// a repeated key the last value stays.
using SortedJson = nlohmann::json;

struct BackendResponseEnvelope {
    SortedJson body;
    SortedJson headers;
    int status = 0;
    std::string status_text;
};

// Deepest nesting of arrays and objects read as JSON; a deeper body is kept
// as text, so a hostile body cannot exhaust the stack while it is rewritten.
inline constexpr int kMaxBodyJsonDepth = 128;

// The body text as one JSON value when the whole text is JSON (white space
// around it allowed), with exact 64-bit integers; otherwise the text itself
// as a JSON string (the empty string for an empty body).
SortedJson envelope_body(std::string_view text);

// One member per header name, lower-cased. A value is taken only when every
// byte is a tab or visible ASCII (0x20 to 0x7E); of the values taken under
// one name the last wins; a name with no value taken is left out.
SortedJson envelope_headers(const std::vector<platform::http::Header>& headers);

// The standard reason phrase, or "Unknown".
std::string envelope_status_text(int status);

// `body_text` is the response body decoded as text.
BackendResponseEnvelope make_envelope(const platform::http::Response& response, std::string_view body_text);

// Compact JSON text. Fails with the JSON writer's description.
Result<std::string> write_envelope(const BackendResponseEnvelope& envelope);

}  // namespace qv::backend
