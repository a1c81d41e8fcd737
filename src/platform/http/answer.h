#pragma once

// What came back from one request, read the one way every caller reads it:
// a failure when nothing usable arrived (TransportError::Stage::Send), else
// an answer with its status, whose body may still have failed to arrive
// (TransportError::Stage::Body).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/http/http_client.h"

namespace qv::platform::http {

// An answer whose status line arrived. The response is absent when its body
// could not be received; `body_error` then says why.
struct Answer {
    int status = 0;
    std::optional<Response> response;
    std::string body_error;

    bool success() const { return status >= 200 && status <= 299; }
    // "404 Not Found"
    std::string status_text() const;
    // The whole response, or the body's failure.
    Result<Response> received() &&;
    // The body decoded as text, or the body's failure.
    Result<std::string> text() const&;
    Result<std::string> text() &&;
    // The body as text, "Unknown error" when it could not be received.
    std::string text_or_unknown() const;
    // The body's raw bytes, or the body's failure (moved out of an answer
    // that is not needed after).
    Result<std::string> bytes() const&;
    Result<std::string> bytes() &&;
    // The same as bytes, moved out: those the request kept as bytes
    // (Request::answer_as_bytes), else the body's.
    Result<std::vector<std::uint8_t>> byte_vector() &&;
};

// Sends the request with `client`. Error: the transport's one-line message
// when nothing usable arrived.
Result<Answer> exchange(Client& client, const Request& request);

}  // namespace qv::platform::http
