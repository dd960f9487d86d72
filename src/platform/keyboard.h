// The sysop's keyboard: BIOS keys read without waiting.
#pragma once

#include "console/console.h"
#include "platform/clock.h"

namespace wb {

class LocalKeyboard : public InputSource {
public:
    // Next key without waiting; empty when none.
    virtual BiosKey readKey() = 0;
    // Empties the type-ahead.
    virtual void flush() = 0;
};

}  // namespace wb
