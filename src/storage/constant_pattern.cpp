/*
 * Compiles the pattern with RE2's own logging off, so a compile error prints only the failure text
 * and RE2's reason, then aborts.
 */
#include "storage/constant_pattern.h"

#include <cstdio>
#include <cstdlib>

namespace qv::storage {

ConstantPattern::ConstantPattern(std::string_view pattern, std::string_view failure)
    : m_re2(re2::StringPiece(pattern.data(), pattern.size()), RE2::Quiet) {
    if (!m_re2.ok()) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(failure.size()), failure.data(), m_re2.error().c_str());
        std::abort();
    }
}

}  // namespace qv::storage
