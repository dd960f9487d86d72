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

    auto* list = app.add_subcommand("list", "The numbered entries and the notice lines");
    std::string listOwner;
    bool listJson = false;
    list->add_option("--owner", listOwner, "Only this owner's entries (any letter case)");
    list->add_flag("--json", listJson, "One JSON object (fields: file, version, notice, entries)");

    auto* show = app.add_subcommand("show", "The list as a caller sees it, in this terminal");

    auto* remove = app.add_subcommand("remove", "Remove entries by number, or all of an owner");
    std::vector<int> removeNumbers;
    std::string removeExpect;
    std::string removeOwner;
    remove->add_option("numbers", removeNumbers, "Entry numbers as list printed them");
    remove->add_option("--expect", removeExpect,
                       "The version list printed with those numbers")
        ->option_text("VERSION");
    remove->add_option("--owner", removeOwner, "Remove every entry of this owner");

    auto* notice = app.add_subcommand("notice", "Print, set or clear the notice (the sysop's box)");
    auto* noticeSet = notice->add_subcommand("set", "Replace the notice with the lines of FILE");
    std::string noticeSource;
    noticeSet->add_option("file", noticeSource, "The new lines; - or none: standard input");
    auto* noticeClear = notice->add_subcommand("clear", "Remove every notice line");

    auto* edit = app.add_subcommand("edit", "Edit a copy with $VISUAL or $EDITOR, then put it in place");
    bool editForce = false;
    edit->add_flag("--force", editForce, "Put the copy in place even when check finds problems");

    app.add_subcommand("check", "Report each problem of the list with its line number");

    auto* exportCommand = app.add_subcommand("export", "The list as JSON, HTML or text");
    std::string exportFormat = "text";
    std::string exportOutput;
    exportCommand->add_option("--format", exportFormat, "json, html or text")
        ->check(CLI::IsMember({"json", "html", "text"}));
    exportCommand->add_option("-o,--output", exportOutput,
                              "Write to FILE in one step (default: standard output)");

    auto* caller = app.add_subcommand("caller", "What the door would read for this node's caller");
    std::string callerConfig;
    bool callerFd = false;
    caller->add_option("config", callerConfig, "door.cfg (default: the door's)");
    caller->add_flag("--fd", callerFd, "The BBS starts the door with /FD (caller on standard I/O)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    try {
        Admin admin(argc, argv, options);
        using namespace wb::admin;
        if (*list) return runList(admin, listOwner, listJson);
        if (*show) return runShow(admin);
        if (*remove) return runRemove(admin, removeNumbers, removeExpect, removeOwner);
        if (*noticeSet) return runNoticeSet(admin, noticeSource);
        if (*noticeClear) return runNoticeClear(admin);
        if (*notice) return runNotice(admin);
        if (*edit) return runEdit(admin, editForce);
        if (*exportCommand) return runExport(admin, exportFormat, exportOutput);
        if (*caller) return runCaller(admin, callerConfig, callerFd);
        return runCheck(admin);
    } catch (const AdminFailure& e) {
        return fail(e.what(), e.exitStatus);
    } catch (const wb::ProgramEnded& ended) {
        return fail("ended: " + ended.reason, 1);
    } catch (const std::exception& e) {
        return fail(e.what(), 1);
    }
}
