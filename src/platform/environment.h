#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv::platform {

// Environment variables and facts about the running executable.
class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, or nothing when unset or not valid UTF-8.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
    // Full path of the running executable (links resolved).
    virtual Result<std::string> executable_path() const = 0;
};

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
    Result<std::string> executable_path() const override;
};

}  // namespace qv::platform
