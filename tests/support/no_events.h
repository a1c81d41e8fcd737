#pragma once

// An event sink for commands whose events a test does not look at.
#include <string_view>

#include "core/context.h"

namespace qv::test {

class NoEvents final : public core::EventSink {
public:
    void emit(std::string_view, std::string_view, const core::Json&) override {}
    void focus(std::string_view) override {}
};

}  // namespace qv::test
