/*
 * Reads environment variables, and returns the checkout folders fixed at build time through the
 * QV_SOURCE_DIR and QV_BUILD_DIR macros.
 */
#include "support/test_env.h"

#include <cstdlib>

namespace qv::test {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string source_dir() { return QV_SOURCE_DIR; }
std::string build_dir() { return QV_BUILD_DIR; }

}  // namespace qv::test
