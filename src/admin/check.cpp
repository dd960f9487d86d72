// `check`: the list read as the door reads it, and every place where what
// the file says and what callers see part ways.
#include <cstdio>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// How much of each field the list view shows (the file keeps the rest).
constexpr size_t kRequestShown = 52;
constexpr size_t kOwnerShown = 22;
constexpr size_t kNoticeShown = 73;

bool hasControl(std::string_view text) {
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) return true;
    }
    return false;
}

// A multi-byte UTF-8 sequence: what an editor that saved the file as UTF-8
// left; the door shows each of its bytes as a code page 437 character.
bool looksLikeUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t follow = lead >= 0xC2 && lead <= 0xDF   ? 1
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                             : 0;
        if (follow == 0 || i + follow >= text.size()) continue;
        bool all = true;
        for (size_t k = 1; k <= follow; ++k) {
            all = all && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (all) return true;
    }
    return false;
}

bool ownerShaped(std::string_view line) {
    const std::string t = trimBlanks(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

bool isEndMarkerInAnyCase(std::string_view line) { return upperCase(trimBlanks(line)) == "[END]"; }

}  // namespace

std::string noticeLineProblem(std::string_view cp437) {
    const std::string shown = trimBlanks(cp437);
    if (shown.starts_with("[")) {
        return "it begins with \"[\": the notice ends at such a line, and the door takes it for an "
               "owner line";
    }
    if (hasControl(cp437)) return "it holds a control character";
    if (shown.size() > kNoticeShown) {
        return "it is " + std::to_string(shown.size()) + " characters wide; the box shows " +
               std::to_string(kNoticeShown);
    }
    return {};
}

std::vector<Problem> problemsOf(const ListFile& file) {
    std::vector<Problem> problems;
    auto add = [&](size_t index, std::string what) {
        problems.push_back({static_cast<int>(index) + 1, std::move(what)});
    };
    bool endSeen = false;
    bool pastText = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const FileLine& line = file.lines[i];
        const std::string& text = line.text;
        if (i == 0 && file.byteOrderMark) {
            add(i, "a byte-order mark (the file was saved as UTF-8 by a Windows editor): the door "
                   "shows it as \"\xEF\xBB\xBF\" and takes the line for what it is not");
        } else if (looksLikeUtf8(text)) {
            add(i, "text in UTF-8: the door shows code page 437, so callers see other characters "
                   "(save the file as code page 437)");
        }
        if (hasControl(text)) add(i, "a control character");
        switch (line.role) {
            case LineRole::Preamble:
                break;
            case LineRole::SysopStart:
                if (text != "[SYSOP]") {
                    add(i, "the notice starts with \"" + text +
                               "\", not \"[SYSOP]\" as written: the door shows it, but a caller's "
                               "removal of one request then fails");
                }
                break;
            case LineRole::SysopLine: {
                const std::string shown = trimBlanks(text);
                if (shown.size() > kNoticeShown) {
                    add(i, "a notice line of " + std::to_string(shown.size()) +
                               " characters: the box shows " + std::to_string(kNoticeShown));
                }
                break;
            }
            case LineRole::Owner: {
                const bool afterNotice = i > 0 && (file.lines[i - 1].role == LineRole::SysopLine ||
                                                   file.lines[i - 1].role == LineRole::SysopStart);
                if (trimBlanks(text).empty()) {
                    add(i, "a blank line where an owner line belongs: every owner after it is "
                           "shifted onto the next request");
                } else if (isEndMarkerInAnyCase(text)) {
                    add(i, "the end marker written \"" + text +
                               "\": the door wants \"[END]\" in capitals and reads this as an "
                               "owner");
                } else if (!ownerShaped(text)) {
                    add(i, afterNotice && text.starts_with("[")
                               ? "a notice line that begins with \"[\" ends the notice, and the "
                                 "door takes it for an owner line"
                               : "\"" + text + "\" stands where an owner line belongs; the owners "
                                               "after it are shifted");
                } else if (trimBlanks(text).size() - 2 > kOwnerShown) {
                    add(i, "an owner name the screen cuts after " + std::to_string(kOwnerShown) +
                               " characters");
                }
                break;
            }
            case LineRole::Request:
                if (ownerShaped(text) && !trimBlanks(text).empty()) {
                    add(i, "a request that reads like an owner line: the owners around it are "
                           "probably shifted by a missing or extra line");
                } else if (text.size() > kRequestShown) {
                    add(i, "a request of " + std::to_string(text.size()) +
                               " characters: the screen shows " + std::to_string(kRequestShown));
                }
                break;
            case LineRole::ListEnd:
                endSeen = true;
                if (text != "[END]") {
                    add(i, "\"" + text + "\" ends the list as \"[END]\" does; what follows on it "
                           "is never shown");
                }
                break;
            case LineRole::PastList:
                if (!trimBlanks(text).empty() && !pastText) {
                    pastText = true;
                    add(i, "text after the end marker: callers never see it (entries written "
                           "there are not on the list)");
                }
                break;
        }
    }
    for (const RequestOddShape& odd : file.oddShapes) {
        const auto at = static_cast<size_t>(odd.line > 0 ? odd.line - 1 : 0);
        if (odd.what == RequestOddity::ShortOwnerLine) {
            add(at, "an owner line too short to hold a name in brackets: callers get the error "
                    "screen");
        } else if (odd.what == RequestOddity::SecondSysopStart) {
            add(at, "a second notice start: only the first one starts the notice");
        }
    }
    if (file.endsAfterOwner) {
        add(file.lines.size() - 1, "an owner line without its request: callers get the error "
                                   "screen");
    }
    if (!endSeen) {
        problems.push_back({0, "no end marker \"[END]\": every caller gets the error screen or a "
                               "list read out of step"});
    }
    return problems;
}

int runCheck(Admin& admin) {
    const ListFile file = readListFile(admin);
    const std::vector<Problem> problems = problemsOf(file);
    const TextOut text;
    for (const Problem& p : problems) {
        if (p.line == 0) {
            std::printf("%s: %s\n", file.path.c_str(), text(p.what).c_str());
        } else {
            std::printf("%s:%d: %s\n", file.path.c_str(), p.line, text(p.what).c_str());
        }
    }
    if (problems.empty()) std::printf("%s: no problems\n", file.path.c_str());
    return problems.empty() ? 0 : 1;
}

}  // namespace wb::admin
