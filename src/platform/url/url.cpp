// Placeholder until the WHATWG parser lands.
#include "platform/url/url.h"

namespace qv::platform::url {
Url::Url(Components components) : m_parts(std::move(components)) {}
Result<Url> parse(std::string_view, const Url*) { return make_error("URL parser not built yet"); }
}  // namespace qv::platform::url
