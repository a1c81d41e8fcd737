#include "storage/storage_requests.h"

#include <utility>

#include "storage/url_guard.h"

namespace qv::storage {

Result<Answer> send_request(const core::Context& context, Outgoing outgoing, std::string_view send_failure) {
    QV_CHECK(validate_azure_url(context.settings, outgoing.url));
    auto url = platform::url::parse(outgoing.url);
    if (!url)
        return make_error(std::string(send_failure) + "invalid URL: " + url.error().message);
    // Values from the page (a content type, a copy source) are checked here
    // as well as in the client, so a line break can never reach the wire.
    for (const auto& header : outgoing.headers) {
        if (auto checked = http::validate_header(header); !checked)
            return make_error(std::string(send_failure) + checked.error().message);
    }
    http::Request request{outgoing.method, std::move(url).value(), std::move(outgoing.headers), {}};
    if (auto* text = std::get_if<std::string>(&outgoing.body))
        request.body = std::move(*text);
    else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&outgoing.body))
        request.body = std::move(*bytes);
    request.answer_as_bytes = outgoing.answer_as_bytes;

    auto answer = http::exchange(context.http, request);
    if (!answer)
        return make_error(std::string(send_failure) + answer.error().message);
    return answer;
}

}  // namespace qv::storage
