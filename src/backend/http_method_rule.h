#pragma once

// The methods the backend relay sends: GET, PUT, POST, PATCH and DELETE, in
// any letter case.
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/http/http_client.h"

namespace qv::backend {

// The method text upper-cased with the full Unicode case mapping (so "post"
// and even "poſt" mean POST, while " GET" and "HEAD" do not). Failure:
// "Unsupported HTTP method: {method}" with the text exactly as given.
Result<platform::http::Method> backend_method(std::string_view method);

}  // namespace qv::backend
