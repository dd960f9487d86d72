// `notice`: prints, sets or clears the notice, the sysop's box above the
// list; a change is decided in the rewrite's own pass under the lock.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// Text the sysop typed: UTF-8 (when it is valid UTF-8) turned into code
// page 437 where every character has a place there; anything else is
// taken as code page 437 already. Empty optional: a character without a
// place.
std::optional<std::string> toCp437(std::string_view typed) {
    static const std::map<char32_t, unsigned char> reverse = [] {
        std::map<char32_t, unsigned char> m;
        for (int code = 255; code >= 0; --code) {
            m[LocalConsole::glyph(static_cast<unsigned char>(code))] = static_cast<unsigned char>(code);
        }
        return m;
    }();
    std::string out;
    for (size_t i = 0; i < typed.size();) {
        const auto lead = static_cast<unsigned char>(typed[i]);
        if (lead < 0x80) {
            out += typed[i++];
            continue;
        }
        const size_t follow = lead >= 0xC2 && lead <= 0xDF   ? 1
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                             : 0;
        if (follow == 0 || i + follow >= typed.size()) {
            return std::string(typed);  // not UTF-8: code page 437 as it is
        }
        char32_t ch = lead & (0x3F >> follow);
        for (size_t k = 1; k <= follow; ++k) {
            const auto next = static_cast<unsigned char>(typed[i + k]);
            if ((next & 0xC0) != 0x80) return std::string(typed);
            ch = (ch << 6) | (next & 0x3F);
        }
        const auto found = reverse.find(ch);
        if (found == reverse.end() || found->second < 0x80) return std::nullopt;
        out += static_cast<char>(found->second);
        i += follow + 1;
    }
    return out;
}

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

int setNotice(Admin& admin, const std::vector<std::string>& typed, std::string_view change) {
    std::vector<std::string> notice;
    std::vector<std::string> refused;
    for (size_t i = 0; i < typed.size(); ++i) {
        const std::optional<std::string> line = toCp437(typed[i]);
        const std::string why = line ? noticeLineProblem(*line)
                                     : "it holds a character code page 437 does not have";
        if (!why.empty()) {
            refused.push_back("line " + std::to_string(i + 1) + ": " + why);
            continue;
        }
        notice.push_back(trimBlanks(*line));
    }
    // Blank lines at the end show as nothing but an empty row in the box.
    while (!notice.empty() && notice.back().empty()) notice.pop_back();
    if (!refused.empty()) {
        for (const std::string& r : refused) std::fprintf(stderr, "wishboard-admin: %s\n", r.c_str());
        return refuse("notice not changed: " + std::to_string(refused.size()) + " line(s) refused");
    }
    listPath(admin);
    // Only the notice changes: the entries may change meanwhile as they
    // like. The rewrite's pass says whether the notice is already what it
    // is to become.
    bool changed = false;
    try {
        changed = setSysopSection(placeOf(admin), notice) == RewriteOutcome::Written;
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    }
    Output out;
    const std::string count = std::to_string(notice.size()) + " line(s)";
    out(changed ? "notice " + std::string(change) + ": " + count + "\n" : "notice unchanged: " + count + "\n");
    out.finish();
    if (changed) admin.logChange("notice " + std::string(change), count);
    return 0;
}

class NoticeCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        set_ = command.add_subcommand("set", "Replace the notice with the lines of FILE");
        set_->add_option("file", source_, "The new lines; - or none: standard input");
        clear_ = command.add_subcommand("clear", "Remove every notice line");
    }

    int run(Admin& admin, const CLI::App&) override {
        if (*set_) {
            std::string text = readSource(admin, source_);
            // A Windows editor's byte-order mark belongs to no line.
            if (text.starts_with(requestfile::kByteOrderMark)) {
                text.erase(0, requestfile::kByteOrderMark.size());
            }
            return setNotice(admin, splitLines(text), "set");
        }
        if (*clear_) return setNotice(admin, {}, "cleared");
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
};

}  // namespace

std::optional<std::string> typedToCp437(std::string_view typed) { return toCp437(typed); }

std::unique_ptr<Command> makeNoticeCommand() { return std::make_unique<NoticeCommand>(); }

}  // namespace wb::admin
