// `check`: the list read as the door reads it, and every place where what
// the file says and what callers see part ways.
#include <cstdio>
#include <string>

#include "admin/admin.h"
#include "app/filled_notices.h"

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

namespace {

// The problems found so far, each on its line (index 0 is line 1).
struct ProblemList {
    std::vector<Problem> problems;
    void add(size_t index, std::string what) {
        problems.push_back({static_cast<int>(index) + 1, std::move(what)});
    }
};

// What is wrong with the owner line at index i, or nothing.
std::string ownerLineProblem(const ListFile& file, size_t i) {
    const std::string& text = file.lines[i].text;
    const bool afterNotice = i > 0 && (file.lines[i - 1].role == LineRole::SysopLine ||
                                       file.lines[i - 1].role == LineRole::SysopStart);
    if (trimBlanks(text).empty()) {
        return "a blank line where an owner line belongs: every owner after it is shifted onto "
               "the next request";
    }
    if (isEndMarkerInAnyCase(text)) {
        return "the end marker written \"" + text +
               "\": the door wants \"[END]\" in capitals and reads this as an owner";
    }
    if (!ownerShaped(text)) {
        return afterNotice && text.starts_with("[")
                   ? "a notice line that begins with \"[\" ends the notice, and the door takes it "
                     "for an owner line"
                   : "\"" + text + "\" stands where an owner line belongs; the owners after it "
                                   "are shifted";
    }
    if (trimBlanks(text).size() - 2 > kOwnerShown) {
        return "an owner name the screen cuts after " + std::to_string(kOwnerShown) +
               " characters";
    }
    return {};
}

// Which lines after the end marker are the notices of filled requests; a
// notice's first line that turns out to open no whole notice is a problem.
std::vector<bool> noticeLines(const ListFile& file, ProblemList& list) {
    std::vector<bool> inNotice(file.lines.size(), false);
    FilledNoticeReader notices;
    std::vector<size_t> held;
    // Held lines always begin with a notice's first line.
    auto released = [&](size_t count) {
        if (count == 0) return;
        list.add(held.front(), "a notice of a filled request cut short (its owner line, "
                               "request and note should follow): no caller is shown it");
        held.clear();
    };
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (file.lines[i].role != LineRole::PastList) continue;
        const FilledNoticeReader::Taken taken = notices.take(file.lines[i].text);
        released(taken.released.size());
        if (taken.line == FilledNoticeReader::Line::Held) held.push_back(i);
        if (taken.line != FilledNoticeReader::Line::Notice) continue;
        for (size_t k : held) inNotice[k] = true;
        inNotice[i] = true;
        held.clear();
        if (!dayNumberOf(notices.notice().date)) {
            list.add(i - 3, "a notice dated \"" + notices.notice().date +
                                "\", not mm-dd-yyyy: filled --clear --older-than keeps it");
        }
    }
    released(notices.finish().size());
    return inNotice;
}

// What is wrong with the line at index i for the role it has in the file.
struct RoleCheck {
    const ListFile& file;
    ProblemList& list;
    std::vector<bool> inNotice;
    bool endSeen = false;
    bool pastText = false;

    void check(size_t i) {
        const FileLine& line = file.lines[i];
        const std::string& text = line.text;
        switch (line.role) {
            case LineRole::Preamble:
                break;
            case LineRole::SysopStart:
                if (text != "[SYSOP]") {
                    list.add(i, "the notice starts with \"" + text +
                                    "\", not \"[SYSOP]\" as written: the door shows it, but a "
                                    "caller's removal of one request then fails");
                }
                break;
            case LineRole::SysopLine: {
                const std::string shown = trimBlanks(text);
                if (shown.size() > kNoticeShown) {
                    list.add(i, "a notice line of " + std::to_string(shown.size()) +
                                    " characters: the box shows " + std::to_string(kNoticeShown));
                }
                break;
            }
            case LineRole::Owner:
                if (std::string problem = ownerLineProblem(file, i); !problem.empty())
                    list.add(i, std::move(problem));
                break;
            case LineRole::Request:
                if (ownerShaped(text) && !trimBlanks(text).empty()) {
                    list.add(i, "a request that reads like an owner line: the owners around it "
                                "are probably shifted by a missing or extra line");
                } else if (text.size() > kRequestShown) {
                    list.add(i, "a request of " + std::to_string(text.size()) +
                                    " characters: the screen shows " +
                                    std::to_string(kRequestShown));
                }
                break;
            case LineRole::ListEnd:
                endSeen = true;
                if (text != "[END]") {
                    list.add(i, "\"" + text + "\" ends the list as \"[END]\" does; what follows "
                                "on it is never shown");
                }
                break;
            case LineRole::PastList:
                if (!trimBlanks(text).empty() && !pastText && !inNotice[i]) {
                    pastText = true;
                    list.add(i, "text after the end marker: callers never see it (entries "
                                "written there are not on the list)");
                }
                break;
        }
    }
};

// The character set of the line at index i.
void textProblems(ProblemList& list, const ListFile& file, size_t i) {
    const std::string& text = file.lines[i].text;
    if (i == 0 && file.byteOrderMark) {
        list.add(i, "a byte-order mark (the file was saved as UTF-8 by a Windows editor): the "
                    "door shows it as \"\xEF\xBB\xBF\" and takes the line for what it is not");
    } else if (looksLikeUtf8(text)) {
        list.add(i, "text in UTF-8: the door shows code page 437, so callers see other "
                    "characters (save the file as code page 437)");
    }
    if (hasControl(text)) list.add(i, "a control character");
}

}  // namespace

std::vector<Problem> problemsOf(const ListFile& file) {
    ProblemList list;
    RoleCheck roles{file, list, noticeLines(file, list)};
    for (size_t i = 0; i < file.lines.size(); ++i) {
        textProblems(list, file, i);
        roles.check(i);
    }
    for (const RequestOddShape& odd : file.oddShapes) {
        const auto at = static_cast<size_t>(odd.line > 0 ? odd.line - 1 : 0);
        if (odd.what == RequestOddity::ShortOwnerLine) {
            list.add(at, "an owner line too short to hold a name in brackets: callers get the "
                         "error screen");
        } else if (odd.what == RequestOddity::SecondSysopStart) {
            list.add(at, "a second notice start: only the first one starts the notice");
        }
    }
    if (file.endsAfterOwner) {
        list.add(file.lines.size() - 1, "an owner line without its request: callers get the "
                                        "error screen");
    }
    if (!roles.endSeen) {
        list.problems.push_back({0, "no end marker \"[END]\": every caller gets the error screen "
                                    "or a list read out of step"});
    }
    return list.problems;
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
