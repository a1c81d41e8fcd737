#include "backend/http_method_rule.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <utility>

namespace qv::backend {

std::string unicode_upper(std::string_view text) {
    // The root locale: no Turkish or Lithuanian tailoring, so the result does
    // not depend on the user's language settings.
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString upper(source);
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    return out;
}

Result<platform::http::Method> backend_method(std::string_view method) {
    using platform::http::Method;
    static constexpr std::array<std::pair<std::string_view, Method>, 5> kAllowed{{
        {"GET", Method::Get},
        {"PUT", Method::Put},
        {"POST", Method::Post},
        {"PATCH", Method::Patch},
        {"DELETE", Method::Delete},
    }};
    const std::string upper = unicode_upper(method);
    for (const auto& [name, value] : kAllowed) {
        if (upper == name)
            return value;
    }
    return make_error("Unsupported HTTP method: " + std::string(method));
}

}  // namespace qv::backend
