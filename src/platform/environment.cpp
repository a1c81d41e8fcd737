/*
 * Reads environment variables through getenv and drops any value that is not valid UTF-8. Finds
 * the executable by reading the /proc/self/exe link.
 */
#include "platform/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/utf8.h"

namespace qv::platform {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

Result<std::string> ProcessEnvironment::executable_path() const {
    std::string buffer(4096, '\0');
    // readlink writes no terminating null, so the length it returns, not a null, marks where the
    // path ends.
    const auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
        return make_error(std::strerror(errno));
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

}  // namespace qv::platform
