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
#include "wishboard_version.h"

namespace {

using wb::admin::Admin;
using wb::admin::AdminFailure;
using wb::admin::AdminOptions;

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "wishboard-admin: %s\n", message.c_str());
    return status;
}

// The commands and the values their options fill in. The parser holds
// references to the values, so the object stays where it was made.
struct Commands {
    CLI::App* list = nullptr;
    std::string listOwner;
    bool listJson = false;
    CLI::App* show = nullptr;
    CLI::App* remove = nullptr;
    std::vector<int> removeNumbers;
    std::string removeExpect;
    std::string removeOwner;
    CLI::App* notice = nullptr;
    CLI::App* noticeSet = nullptr;
    std::string noticeSource;
    CLI::App* noticeClear = nullptr;
    CLI::App* edit = nullptr;
    bool editForce = false;
    CLI::App* exportCommand = nullptr;
    std::string exportFormat = "text";
    std::string exportOutput;
    CLI::App* caller = nullptr;
    std::string callerConfig;
    bool callerFd = false;
};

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

void declareListCommands(CLI::App& app, Commands& c) {
    c.list = app.add_subcommand("list", "The numbered entries and the notice lines");
    c.list->add_option("--owner", c.listOwner, "Only this owner's entries (any letter case)");
    c.list->add_flag("--json", c.listJson, "One JSON object (fields: file, version, notice, entries)");

    c.show = app.add_subcommand("show", "The list as a caller sees it, in this terminal");

    c.remove = app.add_subcommand("remove", "Remove entries by number, or all of an owner");
    c.remove->add_option("numbers", c.removeNumbers, "Entry numbers as list printed them");
    c.remove->add_option("--expect", c.removeExpect,
                         "The version list printed with those numbers")
        ->option_text("VERSION");
    c.remove->add_option("--owner", c.removeOwner, "Remove every entry of this owner");

    c.notice = app.add_subcommand("notice", "Print, set or clear the notice (the sysop's box)");
    c.noticeSet = c.notice->add_subcommand("set", "Replace the notice with the lines of FILE");
    c.noticeSet->add_option("file", c.noticeSource, "The new lines; - or none: standard input");
    c.noticeClear = c.notice->add_subcommand("clear", "Remove every notice line");
}

void declareOtherCommands(CLI::App& app, Commands& c) {
    c.edit = app.add_subcommand("edit", "Edit a copy with $VISUAL or $EDITOR, then put it in place");
    c.edit->add_flag("--force", c.editForce, "Put the copy in place even when check finds problems");

    app.add_subcommand("check", "Report each problem of the list with its line number");

    c.exportCommand = app.add_subcommand("export", "The list as JSON, HTML or text");
    c.exportCommand->add_option("--format", c.exportFormat, "json, html or text")
        ->check(CLI::IsMember({"json", "html", "text"}));
    c.exportCommand->add_option("-o,--output", c.exportOutput,
                                "Write to FILE in one step (default: standard output)");

    c.caller = app.add_subcommand("caller", "What the door would read for this node's caller");
    c.caller->add_option("config", c.callerConfig, "door.cfg (default: the door's)");
    c.caller->add_flag("--fd", c.callerFd, "The BBS starts the door with /FD (caller on standard I/O)");
}

int runCommand(Admin& admin, const Commands& c) {
    using namespace wb::admin;
    if (*c.list) return runList(admin, c.listOwner, c.listJson);
    if (*c.show) return runShow(admin);
    if (*c.remove) return runRemove(admin, c.removeNumbers, c.removeExpect, c.removeOwner);
    if (*c.noticeSet) return runNoticeSet(admin, c.noticeSource);
    if (*c.noticeClear) return runNoticeClear(admin);
    if (*c.notice) return runNotice(admin);
    if (*c.edit) return runEdit(admin, c.editForce);
    if (*c.exportCommand) return runExport(admin, c.exportFormat, c.exportOutput);
    if (*c.caller) return runCaller(admin, c.callerConfig, c.callerFd);
    return runCheck(admin);
}

}  // namespace

int main(int argc, char** argv) {
    // A write past a file-size limit fails with EFBIG and is reported,
    // rather than ending the program halfway through a rewrite.
    signal(SIGXFSZ, SIG_IGN);

    CLI::App app{"wishboard-admin: the sysop's tool for the Wishboard request list (WishBrd.Lst)"};
    AdminOptions options;
    Commands commands;
    declareOptions(app, options);
    declareListCommands(app, commands);
    declareOtherCommands(app, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    try {
        Admin admin(argc, argv, options);
        return runCommand(admin, commands);
    } catch (const AdminFailure& e) {
        return fail(e.what(), e.exitStatus);
    } catch (const wb::ProgramEnded& ended) {
        return fail("ended: " + ended.reason, 1);
    } catch (const std::exception& e) {
        return fail(e.what(), 1);
    }
}
