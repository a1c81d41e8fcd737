#pragma once

// Reading the identity platform's redirect to the application's URL scheme.
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::auth {

struct CallbackParams {
    std::string code;
    std::string state;
};

// The code and state of the redirect's query (the last value of a repeated
// key counts), or the platform's error, or what is missing.
Result<CallbackParams> parse_callback_url(std::string_view url);

}  // namespace qv::auth
