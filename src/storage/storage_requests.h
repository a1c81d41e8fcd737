#pragma once

// One request of a storage command and what came back. The commands word
// their own failures; this layer only says what happened.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/context.h"
#include "platform/http/answer.h"
#include "platform/http/http_client.h"

namespace qv::storage {

namespace http = platform::http;

using Answer = http::Answer;

struct Outgoing {
    http::Method method = http::Method::Get;
    std::string_view url;
    std::vector<http::Header> headers;
    std::optional<std::string> body;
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
