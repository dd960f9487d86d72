/*
 * Looks variables up with getenv, copying the name first because a string_view need not be
 * null-terminated; a variable set to nothing still yields a string.
 */
#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace wb {

namespace {

class RealEnvironment : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    }
};

}  // namespace

std::unique_ptr<Environment> makeRealEnvironment() { return std::make_unique<RealEnvironment>(); }

}  // namespace wb
