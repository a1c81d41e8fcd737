#pragma once

// A command's answer as one text a test compares whole:
// "ok: <value>" or "error: <message>".
#include <string>

#include "base/result.h"

namespace qv::test {

inline std::string outcome(const Result<std::string>& result) {
    return result.ok() ? "ok: " + result.value() : "error: " + result.error().message;
}

}  // namespace qv::test
