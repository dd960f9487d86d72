// The process environment.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wb {

class Environment {
public:
    virtual ~Environment() = default;
    // Empty when the variable is not set.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process's own environment.
std::unique_ptr<Environment> makeRealEnvironment();

}  // namespace wb
