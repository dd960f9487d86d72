// `show`: the list as a caller sees it, drawn by the door's own screens in
// the sysop's terminal.
#include <CLI/CLI.hpp>
#include <optional>

#include "admin/admin.h"

namespace wb::admin {

namespace {

class ShowCommand final : public Command {
public:
    void declare(CLI::App&) override {}

    int run(Admin& admin, const CLI::App&) override {
        // Read first: a list the door cannot show is reported as such, and
        // a missing one is not created by looking at it.
        ListReader list(admin);
        RequestRecord record;
        while (list.next(record)) {
        }
        admin.real().attachConsoleTerminal(true, false);
        if (!admin.platform().console.hasTerminal()) {
            throw AdminFailure("show draws the list in a terminal, and standard input is none");
        }
        std::optional<Ending> ended;
        try {
            ended = showListOnConsole(admin.platform(), admin.link(), admin.configPath());
        } catch (const std::runtime_error& e) {
            throw AdminFailure(e.what());
        }
        if (ended) throw AdminFailure("ended: " + ended->reason);
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeShowCommand() { return std::make_unique<ShowCommand>(); }

}  // namespace wb::admin
