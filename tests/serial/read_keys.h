// Reading a link in tests, where bytes written to a pty or socket reach the
// link in pieces of the kernel's choosing.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>

#include "serial/serial.h"

namespace wb::test {

// Keys from the link until count have come, or until two seconds pass
// without the link waking for more.
inline std::string readKeys(Link& link, size_t count) {
    std::string keys;
    for (;;) {
        while (keys.size() < count && link.serialCharWaiting() != 0) {
            keys += static_cast<char>(link.serialReadChar());
        }
        if (keys.size() >= count) return keys;
        pollfd p{link.pollDescriptor(), POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return keys;
    }
}

}  // namespace wb::test
