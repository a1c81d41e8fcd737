#pragma once

// Test names for the cases of a parameterised suite: the case's own name, so
// a test list and a failure report say which case it is.
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, testing::Values(...), test::CaseName());
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qv::test {

// `name` as a test name: ASCII letters and digits kept, anything else '_'.
inline std::string test_name_of(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += alnum ? c : '_';
    }
    return out;
}

// For cases with a `name` field.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const {
        return test_name_of(param.param.name);
    }
};

}  // namespace qv::test
