#pragma once

// A regular expression written into the program, compiled once where it is
// declared (a function-local static) and checked there. A pattern that does
// not compile is a fault of the program, never of the text it runs on, so
// instead of every call answering that error the process stops at once with
// "<failure>: <RE2's reason>" on standard error, the text the command
// documents for that pattern. A test builds each pattern, so such a fault
// never gets that far.
#include <string_view>

#include <re2/re2.h>

namespace qv::storage {

class ConstantPattern {
public:
    ConstantPattern(std::string_view pattern, std::string_view failure);
    ConstantPattern(const ConstantPattern&) = delete;
    ConstantPattern& operator=(const ConstantPattern&) = delete;

    const RE2& re2() const { return m_re2; }

private:
    RE2 m_re2;
};

}  // namespace qv::storage
