#include "backend/gateway_relay.h"

#include "backend/backend_url_rule.h"
#include "backend/http_method_rule.h"
#include "backend/response_envelope.h"
#include "core/host_state.h"
#include "platform/http/answer.h"
#include "platform/http/http_client.h"

namespace qv::backend {

namespace http = platform::http;

Result<std::string> backend_api_request(const core::Context& ctx, const BackendApiRequest& request) {
    QV_CHECK(ctx.state.rate_limit_check(ctx.clock, core::kBackendRateLimitKey));
    QV_TRY(auto url, validate_backend_url(request.url, ctx.settings.api_gateway_domain));
    QV_TRY(const http::Method method, backend_method(request.method));

    // Header lines go out as the page wrote them. The HTTP layer refuses a
    // name that is not a token, or a value with CR, LF or another control
    // byte, before it connects, so a page cannot smuggle in header lines.
    std::vector<http::Header> headers;
    headers.reserve(request.headers.size());
    for (const auto& [name, value] : request.headers)
        headers.push_back(http::Header{name, value});

    http::Request outgoing{method, std::move(url), std::move(headers), std::monostate{}};
    if (request.body)
        outgoing.body = *request.body;

    QV_TRY_CONTEXT(http::Answer answer, http::exchange(ctx.http, outgoing), "Network error");
    QV_TRY_CONTEXT(const http::Response response, std::move(answer).received(), "Failed to read response");

    const auto envelope = make_envelope(response, response.text());
    auto written = write_envelope(envelope);
    const bool success = response.status >= 200 && response.status <= 299;
    if (!written) {
        if (success)
            return with_context("Failed to serialize response", written.error());
        return make_error("HTTP " + std::to_string(response.status) + ": Request failed");
    }
    if (success)
        return std::move(written).value();
    return make_error(std::move(written).value());
}

}  // namespace qv::backend
