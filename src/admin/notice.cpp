// `notice`: prints, sets or clears the notice, the sysop's box above the
// list; a change is decided in the rewrite's own pass under the lock.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

std::vector<std::string> splitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(bytes);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string readSource(Admin& admin, const std::string& source) {
    if (source.empty() || source == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin), {});
    }
    try {
        return admin.platform().files.readAll(admin.fromStartDir(source));
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot read " + source + ": " + failureText(e));
    }
}

std::string linesText(int64_t count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines");
}

int setNotice(Admin& admin, const std::vector<std::string>& typed, std::string_view change,
              bool dryRun) {
    std::vector<std::string> notice;
    std::vector<std::string> refused;
    for (size_t i = 0; i < typed.size(); ++i) {
        const TypedText line = typedToCp437(typed[i]);
        const std::string why =
            line.missing.empty() ? noticeLineProblem(line.cp437) : noCodeReason(line.missing);
        if (!why.empty()) {
            refused.push_back("line " + std::to_string(i + 1) + ": " + why);
            continue;
        }
        notice.push_back(trimBlanks(line.cp437));
    }
    // Blank lines at the end show as nothing but an empty row in the box.
    while (!notice.empty() && notice.back().empty()) notice.pop_back();
    if (!refused.empty()) {
        for (const std::string& r : refused) std::fprintf(stderr, "wishboard-admin: %s\n", r.c_str());
        return refuse("notice not changed: " + std::to_string(refused.size()) +
                      (refused.size() == 1 ? " line refused" : " lines refused"));
    }
    listPath(admin);
    // Only the notice changes: the entries may change meanwhile as they
    // like. The rewrite's pass says whether the notice is already what it
    // is to become.
    bool changed = false;
    int64_t before = 0;
    try {
        changed = setSysopSection(placeOf(admin, dryRun), notice, &before) == RewriteOutcome::Written;
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    }
    // A clearing names the lines it took away; a setting, those it put there.
    const std::string count = linesText(change == "cleared" ? before : static_cast<int64_t>(notice.size()));
    if (changed && !dryRun) admin.logChange("notice " + std::string(change), count);
    Output out;
    if (!changed) {
        out("notice unchanged: " + linesText(static_cast<int64_t>(notice.size())) + "\n");
    } else {
        out((dryRun ? "would be " : "notice ") + std::string(change) + ": " + count + "\n");
    }
    out.finish();
    return 0;
}

class NoticeCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        set_ = command.add_subcommand("set", "Replace the notice with the lines of FILE");
        set_->add_option("file", source_, "The new lines; - or none: standard input");
        declareDryRun(*set_, setDryRun_);
        clear_ = command.add_subcommand("clear", "Remove every notice line");
        declareDryRun(*clear_, clearDryRun_);
    }

    int run(Admin& admin, const CLI::App&) override {
        if (*set_) {
            std::string text = readSource(admin, source_);
            // A Windows editor's byte-order mark belongs to no line.
            if (text.starts_with(requestfile::kByteOrderMark)) {
                text.erase(0, requestfile::kByteOrderMark.size());
            }
            return setNotice(admin, splitLines(text), "set", setDryRun_);
        }
        if (*clear_) return setNotice(admin, {}, "cleared", clearDryRun_);
        ListReader list(admin);
        const TextOut text;
        Output out;
        RequestRecord record;
        while (list.next(record)) {
            if (record.part == RequestPart::SysopLine) out(text(noticeLineOf(record)) + "\n");
        }
        out.finish();
        return 0;
    }

private:
    CLI::App* set_ = nullptr;
    CLI::App* clear_ = nullptr;
    std::string source_;
    bool setDryRun_ = false;
    bool clearDryRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeNoticeCommand() { return std::make_unique<NoticeCommand>(); }

}  // namespace wb::admin
