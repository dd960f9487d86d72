// wishboard-admin: the sysop's program for the door's request list. Reads
// the options and runs the one command named, from the table of commands;
// every failure is one line on standard error and a non-zero exit status.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "wishboard_version.h"

namespace wb::admin {

namespace {

const std::array<CommandEntry, 12> kCommands = {{
    {"list", "The numbered entries and the notice lines", makeListCommand},
    {"show", "The list as a caller sees it, in this terminal", makeShowCommand},
    {"add", "File a request for a caller, as the door files it", makeAddCommand},
    {"remove", "Remove entries by number, or all of an owner", makeRemoveCommand},
    {"rename", "Put every entry of an owner under a new name", makeRenameCommand},
    {"fill", "Take filled requests off the list with a notice for each owner", makeFillCommand},
    {"filled", "The notices of filled requests waiting for their owners", makeFilledCommand},
    {"notice", "Print, set or clear the notice (the sysop's box)", makeNoticeCommand},
    {"edit", "Edit a copy with $VISUAL or $EDITOR, then put it in place", makeEditCommand},
    {"check", "Report each problem and note of the list with its line number", makeCheckCommand},
    {"export", "The list as JSON, HTML or text", makeExportCommand},
    {"caller", "What the door would read for this node's caller", makeCallerCommand},
}};

}  // namespace

std::span<const CommandEntry> commandTable() { return kCommands; }

}  // namespace wb::admin

namespace {

using wb::admin::Admin;
using wb::admin::AdminFailure;
using wb::admin::AdminOptions;
using wb::admin::Command;

// Hands the status back so that main can report and return in one statement. Standard output is
// left to the commands, so an error never mixes with exported text or JSON.
int fail(const std::string& message, int status) {
    std::fprintf(stderr, "wishboard-admin: %s\n", message.c_str());
    return status;
}

std::string commandNames() {
    std::string names;
    for (const wb::admin::CommandEntry& entry : wb::admin::commandTable()) {
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    return names;
}

// The command word: the first argument that is neither an option of the
// program's own nor the value of one; empty when there is none.
std::string commandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-d" || arg == "--dir" || arg == "-c" || arg == "--config" ||
            arg == "--activity-log") {
            ++i;
            continue;
        }
        if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
        if (!arg.starts_with("-")) return arg;
    }
    return {};
}

// A command word that names no command, said as such rather than as a
// missing one; 0 when the word is a command (or none was given and the
// parser has more to say, as for --help).
int unknownCommand(int argc, char** argv) {
    const std::string word = commandWord(argc, argv);
    if (word.empty()) return 0;
    for (const wb::admin::CommandEntry& entry : wb::admin::commandTable()) {
        if (word == entry.name) return 0;
    }
    return fail("\"" + word + "\" is not a command; the commands are " + commandNames() +
                    " (wishboard-admin --help tells more)",
                2);
}

void declareOptions(CLI::App& app, AdminOptions& options) {
    app.set_version_flag("--version", "wishboard-admin " WISHBOARD_VERSION "\n" WISHBOARD_LICENSE_NOTICE);
    app.require_subcommand(1);
    app.add_option("-d,--dir", options.doorDir, "The door's directory (default: the current one)");
    app.add_option("-c,--config", options.configPath,
                   "The door's configuration file; its directory is the door's");
    app.add_option("--activity-log", options.activityLog,
                   "Log each change to FILE (default: $WISHBOARD_ACTIVITY_LOG; none when unset)")
        ->option_text("FILE");
}

// Each command of the table on its own parser.
struct Declared {
    CLI::App* parser;
    std::unique_ptr<Command> command;
};

std::vector<Declared> declareCommands(CLI::App& app) {
    std::vector<Declared> declared;
    for (const wb::admin::CommandEntry& entry : wb::admin::commandTable()) {
        Declared d{app.add_subcommand(entry.name, entry.help), entry.make()};
        d.command->declare(*d.parser);
        declared.push_back(std::move(d));
    }
    return declared;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past a file-size limit fails with EFBIG and is reported,
    // rather than ending the program halfway through a rewrite.
    signal(SIGXFSZ, SIG_IGN);

    CLI::App app{"wishboard-admin: the sysop's tool for the Wishboard request list (WishBrd.Lst)",
                 "wishboard-admin"};
    AdminOptions options;
    declareOptions(app, options);
    const std::vector<Declared> commands = declareCommands(app);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "wishboard-admin: " + std::string(e.what()) +
               " (wishboard-admin --help tells more)\n";
    });

    if (const int status = unknownCommand(argc, argv)) return status;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && commandWord(argc, argv).empty()) {
            return fail("no command given; the commands are " + commandNames(), 2);
        }
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    try {
        Admin admin(argc, argv, options);
        for (const Declared& d : commands) {
            if (!*d.parser) continue;
            d.command->confine(admin);
            return d.command->run(admin, *d.parser);
        }
        return fail("no command given", 2);
    } catch (const AdminFailure& e) {
        return fail(e.what(), e.exitStatus);
    } catch (const wb::ProgramEnded& ended) {
        return fail("ended: " + ended.reason, 1);
    } catch (const std::exception& e) {
        return fail(e.what(), 1);
    }
}
