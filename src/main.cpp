// Builds the real platform and the link, runs one visit of the request book
// and turns the program's end into the exit code.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "app/app.h"
#include "wishboard_version.h"
#ifdef WB_TEST_HOOKS
#include "hooks/kernel_hooks.h"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: wishboard CONFIG [LOCAL] [/FD] [/UTF8] [/IRQ]\n"
    "       wishboard --help | --version\n"
    "\n"
    "A BBS door with a shared list of file requests. The BBS runs it in the\n"
    "door's directory, once for each caller, with the door's configuration\n"
    "file as the first word.\n"
    "\n"
    "  CONFIG   the configuration file: line 1 the drop file, then the BBS's\n"
    "           name, the sysop's first and last names and the request book's\n"
    "           19 lines\n"
    "  LOCAL    a local test call for the sysop, in the terminal it runs in\n"
    "  /FD      the caller is on standard input and output (a BBS's pty)\n"
    "  /UTF8    the caller's terminal speaks UTF-8 (as WISHBOARD_CHARSET=utf8)\n"
    "  /IRQ     a UART's interrupt line, as /5 or /%IRQ%; no effect on Linux\n"
    "  --help   this text;  --version  the version\n"
    "\n"
    "Failures are logged in PORVAN.ERR in the door's directory.\n"
    "The manual: man wishboard; the set-up guides for each BBS are in\n"
    "/usr/share/doc/wishboard/docs (docs/ in the source).\n";

// --help or --version as the only argument: the text on standard output
// and no file touched. Anything else is a call.
bool answeredByItself(int argc, char** argv) {
    if (argc != 2) return false;
    const std::string_view word = argv[1];
    if (word == "--help") {
        std::fputs(kUsage, stdout);
    } else if (word == "--version") {
        std::fputs("wishboard " WISHBOARD_VERSION "\n" WISHBOARD_LICENSE_NOTICE "\n", stdout);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

// The kernel's confinement calls; the tests' copy of the program has a
// stand-in that can refuse them.
std::unique_ptr<wb::ConfinementCalls> confinementCalls() {
#ifdef WB_TEST_HOOKS
    return wb::test::makeTestConfinementCalls();
#else
    return wb::makeRealConfinementCalls();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (answeredByItself(argc, argv)) return 0;
    // A write past a file-size limit the BBS set fails with EFBIG, which the
    // file steps report, instead of killing the door halfway through a
    // rewrite.
    signal(SIGXFSZ, SIG_IGN);
    // Before anything else, so that no handler of the terminal library ever
    // takes them and a request during start-up waits for the door. They stay
    // blocked for the whole run, so neither can end the program behind the
    // door's back; a request nothing acted on is dropped when the process ends.
    wb::HangupSignals hangups(wb::HangupSignals::AtEnd::StayBlocked);
    try {
        wb::RealPlatform real(argc, argv, confinementCalls());
        const wb::Platform& platform = real.platform();
        const std::unique_ptr<wb::Link> link = wb::makeSerialLink(
            platform.env, hangups, wb::callerCharsetFor(platform.env, platform.commandLine));
        return wb::runRequestBook(real.platform(), *link).exitCode;
    } catch (const wb::ProgramEnded& ended) {
        return ended.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wishboard: %s\n", e.what());
        return 0;
    }
    return 0;
}
