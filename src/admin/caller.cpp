// `caller`: what the door would read for this node's caller.
#include <CLI/CLI.hpp>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// Passes an optional configuration name and the /FD flag to runCaller, whose result becomes the
// exit status; when config_ is left empty, runCaller falls back to the configuration path that
// Admin settled.
class CallerCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("config", config_, "door.cfg, named as in the door's directory (default: the door's)");
        command.add_flag("--fd", fd_, "The BBS starts the door with /FD (caller on standard I/O)");
    }
    int run(Admin& admin, const CLI::App&) override { return runCaller(admin, config_, fd_); }

private:
    std::string config_;
    bool fd_ = false;
};

}  // namespace

std::unique_ptr<Command> makeCallerCommand() { return std::make_unique<CallerCommand>(); }

}  // namespace wb::admin
