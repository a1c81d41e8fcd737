#pragma once

// Answers to requests of the application's scheme: the packed files and the
// script bridge's byte channel.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace qv::app {

using SchemeHeaders = std::vector<std::pair<std::string, std::string>>;

// Finishes `request` with the status, the headers and the body, which WebKit
// reads without a copy being made. The headers travel as response headers
// (a policy is enforced only so), and Content-Type among them also becomes
// the response's type: fetch() sees it only in the header set.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const SchemeHeaders& headers, std::string body);
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const SchemeHeaders& headers,
                           std::vector<std::uint8_t> body);

}  // namespace qv::app
