/*
 * Maps a method name to one of five allowed HTTP methods by comparing its upper-cased form against
 * a fixed table.
 */
#include "backend/http_method_rule.h"

#include <array>
#include <utility>

#include "platform/text_head.h"
#include "platform/unicode_case.h"

namespace qv::backend {

Result<platform::http::Method> backend_method(std::string_view method) {
    using platform::http::Method;
    static constexpr std::array<std::pair<std::string_view, Method>, 5> kAllowed{{
        {"GET", Method::Get},
        {"PUT", Method::Put},
        {"POST", Method::Post},
        {"PATCH", Method::Patch},
        {"DELETE", Method::Delete},
    }};
    // The comparison is exact after mapping, so surrounding spaces still fail. The error shows the
    // input rather than the upper-cased form.
    const std::string upper = platform::unicode_upper(method);
    for (const auto& [name, value] : kAllowed) {
        if (upper == name)
            return value;
    }
    return make_error("Unsupported HTTP method: " + platform::short_head(method));
}

}  // namespace qv::backend
