/*
 * Turns a client's send into an Answer. A send-stage failure becomes an error, and a body-stage
 * failure becomes an Answer without its response. The accessors then hand out the response or the
 * body's failure text.
 */
#include "platform/http/answer.h"

#include <utility>

namespace qv::platform::http {

std::string Answer::status_text() const { return http::status_text(status); }

Result<Response> Answer::received() && {
    if (!response)
        return make_error(body_error);
    return std::move(*response);
}

Result<std::string> Answer::text() && {
    // The rvalue overloads move the failure text or the body out, so the answer should not be read
    // again afterwards.
    if (!response)
        return make_error(std::move(body_error));
    return std::move(*response).text();
}

Result<std::string> Answer::text() const& {
    if (!response)
        return make_error(body_error);
    return response->text();
}

std::string Answer::text_or_unknown() const { return response ? response->text() : "Unknown error"; }

Result<std::string> Answer::bytes() const& {
    if (!response)
        return make_error(body_error);
    return response->body;
}

Result<std::string> Answer::bytes() && {
    if (!response)
        return make_error(std::move(body_error));
    return std::move(response->body);
}

Result<std::vector<std::uint8_t>> Answer::byte_vector() && {
    if (!response)
        return make_error(std::move(body_error));
    // Bytes the request kept as bytes are returned first. An empty body also returns them, so an
    // empty answer gives an empty vector without copying.
    if (!response->bytes.empty() || response->body.empty())
        return std::move(response->bytes);
    return std::vector<std::uint8_t>(response->body.begin(), response->body.end());
}

Result<Answer> exchange(Client& client, const Request& request) {
    auto sent = client.send(request);
    if (sent)
        return Answer{sent->status, std::move(sent).value(), {}};
    auto failure = std::move(sent).error();
    // A body-stage failure keeps its status in an Answer; a failure at any other stage returns
    // only its message.
    if (failure.stage == TransportError::Stage::Body)
        return Answer{failure.status, std::nullopt, std::move(failure.message)};
    return make_error(std::move(failure.message));
}

}  // namespace qv::platform::http
