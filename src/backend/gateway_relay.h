#pragma once

// The relay through which the page calls the backend service: one request,
// made exactly as the page describes it, answered with a
// BackendResponseEnvelope.
#include <optional>
#include <string>

#include "base/result.h"
#include "core/args.h"
#include "core/context.h"

namespace qv::backend {

struct BackendApiRequest {
    std::string method;
    std::string url;
    core::TextPairs headers;          // sent as given, names not case-folded
    std::optional<std::string> body;  // raw request body; none when absent
};

// Steps, the first failure ending the call:
//  1. one slot of the host state's rate limits under "backend_api_request"
//     (taken even when a later step refuses the call);
//  2. the backend URL rule;
//  3. the method rule;
//  4. one request through ctx.http with only the page's headers and body
//     (a header with a bad name or value fails with "Network error: {cause}"
//     and nothing is sent; so does a scheme other than http and https);
//  5. the envelope: its JSON text is the result for a 2xx status and the
//     error text for any other status.
Result<std::string> backend_api_request(const core::Context& ctx, const BackendApiRequest& request);

}  // namespace qv::backend
