// Swaps the process's standard input and output for a test and back.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace wb::test {

// Puts descriptors on fd 0 and 1 for the test (-1: that one closed) and puts
// the test's own back at the end. Checks are made after restore(), since
// the test framework itself writes to fd 1.
class StdioSwap {
public:
    StdioSwap(int in, int out) {
        std::fflush(stdout);
        savedIn_ = fcntl(0, F_DUPFD_CLOEXEC, 10);
        savedOut_ = fcntl(1, F_DUPFD_CLOEXEC, 10);
        place(in, 0);
        place(out, 1);
    }
    ~StdioSwap() { restore(); }
    StdioSwap(const StdioSwap&) = delete;
    StdioSwap& operator=(const StdioSwap&) = delete;
    void restore() {
        if (savedOut_ < 0) return;
        dup2(savedIn_, 0);
        dup2(savedOut_, 1);
        close(savedIn_);
        close(savedOut_);
        savedIn_ = savedOut_ = -1;
    }

private:
    static void place(int fd, int target) {
        if (fd < 0)
            close(target);
        else
            dup2(fd, target);
    }
    int savedIn_ = -1;
    int savedOut_ = -1;
};

}  // namespace wb::test
