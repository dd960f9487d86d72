// wishboard-admin: the sysop's program for the door's request list. Reads
// the options and runs one command; every failure is one line on standard
// error and a non-zero exit status.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace {

using wb::admin::Admin;
using wb::admin::AdminFailure;
using wb::admin::AdminOptions;

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "wishboard-admin: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past a file-size limit fails with EFBIG and is reported,
    // rather than ending the program halfway through a rewrite.
    signal(SIGXFSZ, SIG_IGN);

    CLI::App app{"wishboard-admin: the sysop's tool for the Wishboard request list (WishBrd.Lst)"};
    app.set_version_flag("--version", "wishboard-admin 2.3");
    app.require_subcommand(1);
    AdminOptions options;
    app.add_option("-d,--dir", options.doorDir, "The door's directory (default: the current one)");
    app.add_option("-c,--config", options.configPath,
                   "The door's configuration file; its directory is the door's");
    app.add_option("--activity-log", options.activityLog,
                   "Log each change to FILE (default: $WISHBOARD_ACTIVITY_LOG; none when unset)")
        ->option_text("FILE");

    auto* caller = app.add_subcommand("caller", "What the door would read for this node's caller");
    std::string callerConfig;
    bool callerFd = false;
    caller->add_option("config", callerConfig, "door.cfg (default: the door's)");
    caller->add_flag("--fd", callerFd, "The BBS starts the door with /FD (caller on standard I/O)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    try {
        Admin admin(argc, argv, options);
        if (*caller) return wb::admin::runCaller(admin, callerConfig, callerFd);
    } catch (const AdminFailure& e) {
        return fail(e.what(), e.exitStatus);
    } catch (const wb::ProgramEnded& ended) {
        return fail("ended: " + ended.reason, 1);
    } catch (const std::exception& e) {
        return fail(e.what(), 1);
    }
    return 1;
}
