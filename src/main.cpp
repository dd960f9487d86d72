// Builds the real platform and the link, runs one visit of the request book
// and turns the program's end into the exit code.
#include <cstdio>
#include <exception>

#include "app/app.h"

int main(int argc, char** argv) {
    try {
        wb::RealPlatform real(argc, argv);
        auto link = wb::makeSerialLink(real.platform().env);
        try {
            wb::runRequestBook(real.platform(), *link);
        } catch (const wb::ProgramEnded& ended) {
            return ended.exitCode;
        }
    } catch (const wb::ProgramEnded& ended) {
        return ended.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wishboard: %s\n", e.what());
        return 0;
    }
    return 0;
}
