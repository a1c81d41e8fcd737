#pragma once

// One request of a storage command and what came back. The commands word
// their own failures; this layer only says what happened.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/context.h"
#include "platform/http/answer.h"
#include "platform/http/http_client.h"

namespace qv::storage {

namespace http = platform::http;

using Answer = http::Answer;

// No body, text, or bytes (an upload's, sent as they are).
using OutgoingBody = std::variant<std::monostate, std::string, std::vector<std::uint8_t>>;

struct Outgoing {
    http::Method method = http::Method::Get;
    std::string_view url;
    std::vector<http::Header> headers;
    OutgoingBody body;
    // The body of a successful answer is kept as bytes (Response::bytes).
    bool answer_as_bytes = false;
};

// Sends one request with the context's client. The URL text first passes
// validate_azure_url, whose failure text comes back unchanged: whatever page
// values went into it, the request and its SAS stay on an allowed host.
// The parsed URL is what goes out, so the URL checked is the URL sent. A
// request that cannot be built or sent fails with `send_failure` followed by
// the one-line cause ("Network error: " or "HTTP request failed: "), which
// never holds the URL's query.
Result<Answer> send_request(const core::Context& context, Outgoing outgoing, std::string_view send_failure);

}  // namespace qv::storage
