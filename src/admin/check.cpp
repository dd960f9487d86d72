// `check`: the list read as the door reads it, and every place where what
// the file says and what callers see part ways.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin.h"
#include "admin/plain_runs.h"

namespace wb::admin {

namespace {

// How much of each field the list view shows (the file keeps the rest).
constexpr size_t kRequestShown = 52;
// The width of the name alone: ownerLineProblem takes the two brackets off before it compares.
constexpr size_t kOwnerShown = 22;
constexpr size_t kNoticeShown = 73;

// The cast matters where plain char is signed: a code page 437 letter such as 0x82 would be
// negative there and pass for a code below 0x20.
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
        // The lead byte tells how many bytes must follow. Bytes 0x80 to 0xC1 and from 0xF5 up
        // begin no sequence and give 0, so a lone 0x82 is passed over, while 0xC3 0xA9 gives 1 and
        // then matches.
        const size_t follow = lead >= 0xC2 && lead <= 0xDF   ? 1
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                             : 0;
        // A sequence cut off by the end of the text does not count, and the test keeps text[i + k]
        // in range: with follow 2 in a text of 3 bytes only i = 0 goes on.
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
    const std::string_view t = trimmedOfBlanks(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

bool isEndMarkerInAnyCase(std::string_view line) {
    const std::string_view t = blanksTrimmed(line);
    if (t.size() != 5) return false;
    for (size_t i = 0; i < 5; ++i) {
        const char c = t[i] >= 'a' && t[i] <= 'z' ? static_cast<char>(t[i] - 'a' + 'A') : t[i];
        if (c != "[END]"[i]) return false;
    }
    return true;
}

}  // namespace

// Returns the first problem found, or an empty string when there is none. The bracket is looked
// for in the trimmed line, so "  [x" is reported too; control characters are looked for in the
// line as given, ends included. A trimmed width of 73 passes and 74 is reported.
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

// What each line of the request file is to the door.
// Notice: a line of a notice of a filled request, after the end marker.
enum class LineRole { Preamble, SysopStart, SysopLine, Owner, Request, ListEnd, PastList, Notice };

LineRole roleOf(RequestPart part) {
    switch (part) {
        case RequestPart::Note: return LineRole::Preamble;
        case RequestPart::SysopStart: return LineRole::SysopStart;
        case RequestPart::SysopLine: return LineRole::SysopLine;
        // Only a pass for one owner's entries (nextFor) gets runs of other
        // entries in one record; check reads every record with next().
        case RequestPart::Entry:
        case RequestPart::OtherEntries: return LineRole::Owner;
        case RequestPart::EndMarker: return LineRole::ListEnd;
        case RequestPart::AfterEnd: break;
    }
    return LineRole::PastList;
}

bool shownToCallers(LineRole role) {
    return role == LineRole::SysopLine || role == LineRole::Owner || role == LineRole::Request ||
           role == LineRole::Notice;
}

// What is wrong with an owner line that stands in step with its request,
// or nothing; afterNotice: the line before it is the notice's.
std::string ownerLineProblem(std::string_view text, bool afterNotice) {
    // Most owner lines are a name of a few letters in brackets: too long
    // to be an end marker, too short to be cut.
    if (const std::string_view t = trimmedOfBlanks(text);
        t.size() > 5 && t.size() - 2 <= kOwnerShown && t.front() == '[' && t.back() == ']') {
        return {};
    }
    if (blanksTrimmed(text).empty()) return "a blank line where an owner line belongs";
    if (isEndMarkerInAnyCase(text)) {
        return "the end marker written " + quotedLine(text) +
               ": the door wants \"[END]\" in capitals and reads this as an owner";
    }
    if (!ownerShaped(text)) {
        return afterNotice && text.starts_with("[")
                   ? "a notice line that begins with \"[\" ends the notice, and the door takes it "
                     "for an owner line"
                   : quotedLine(text) + " stands where an owner line belongs: the door shows it "
                                        "as the owner of the request after it";
    }
    if (blanksTrimmed(text).size() - 2 > kOwnerShown) {
        return "an owner name the screen cuts after " + std::to_string(kOwnerShown) +
               " characters";
    }
    return {};
}

// Where owners and requests fall out of step (a line lost or slipped in),
// the entries read out of step after it: one finding for the whole run.
class StepWatch {
public:
    explicit StepWatch(const std::function<void(const Problem&)>& report) : report_(report) {}

    // Whether the entry is part of a run out of step (its own findings are
    // then the run's).
    bool see(const RequestRecord& entry, bool afterNotice) {
        const bool requestIsOwner = entry.hasRequest && ownerShaped(entry.request);
        if (!out_) {
            if (!requestIsOwner) return false;
            out_ = true;
            const bool ownerFits = ownerShaped(entry.text);
            cause_ = ownerFits ? entry.line + 1 : entry.line;
            why_ = ownerFits ? "the owner line " + quotedLine(entry.request) +
                                   " where a request belongs (a request line is missing above it)"
                             : ownerLineProblem(entry.text, afterNotice);
            entries_ = 0;
        } else if (ownerShaped(entry.text) && !requestIsOwner) {
            close();
            return false;
        }
        ++entries_;
        last_ = entry.line + (entry.hasRequest ? 1 : 0);
        return true;
    }
    // Whether owners and requests stand in step so far.
    bool inStep() const { return !out_; }
    // The list ends: a run still open ends with it.
    void close() {
        if (!out_) return;
        out_ = false;
        runs_.push_back({cause_, last_});
        const std::string shifted =
            std::to_string(entries_) + (entries_ == 1 ? " entry" : " entries");
        report_({cause_, why_ + ": from here owners and requests are out of step, shifting " +
                             shifted + " (to line " + std::to_string(last_) + ")"});
    }
    // Whether the line lies in a run out of step, after its cause.
    bool shifted(int64_t line) const {
        for (const auto& [from, to] : runs_) {
            if (line > from && line <= to) return true;
        }
        return out_ && line > cause_;
    }

private:
    const std::function<void(const Problem&)>& report_;
    bool out_ = false;
    int64_t cause_ = 0;
    int64_t last_ = 0;
    int64_t entries_ = 0;
    std::string why_;
    std::vector<std::pair<int64_t, int64_t>> runs_;
};

// The checks of one line after another, each problem reported as found.
class LineCheck {
public:
    LineCheck(const std::function<void(const Problem&)>& report, bool byteOrderMark)
        : report_(report), byteOrderMark_(byteOrderMark) {}

    void check(int64_t line, std::string_view text, LineRole role, bool inStep = true) {
        if (line == 1 && byteOrderMark_) {
            note(line, "a byte-order mark before the first line: the door passes over it, and "
                       "every change keeps it");
        }
        if (shownToCallers(role)) textProblems(line, text);
        if (inStep) roleProblems(line, text, role);
        previous_ = role;
        lastLine_ = line;
    }
    // Checks an entry in step whose lines hold nothing to report, as most
    // do, at once: false, with nothing done, for any other.
    bool passesPlainEntry(const RequestRecord& entry) {
        const std::string_view owner = trimmedOfBlanks(entry.text);
        if (entry.line == 1 || !entry.hasRequest || owner.size() <= 5 ||
            owner.size() - 2 > kOwnerShown || owner.front() != '[' || owner.back() != ']' ||
            entry.request.size() > kRequestShown || ownerShaped(entry.request) ||
            !isPrintableAscii(entry.text) || !isPrintableAscii(entry.request)) {
            return false;
        }
        previous_ = LineRole::Request;
        lastLine_ = entry.line + 1;
        return true;
    }
    void add(int64_t line, std::string what) { report_({line, std::move(what)}); }
    void note(int64_t line, std::string what) { report_({line, std::move(what), true}); }
    bool endSeen() const { return endSeen_; }
    int64_t lastLine() const { return lastLine_; }

private:
    // The character set of a line callers see.
    void textProblems(int64_t line, std::string_view text) {
        // Most lines are printable ASCII: nothing to look for in them.
        if (isPrintableAscii(text)) return;
        if (looksLikeUtf8(text)) {
            add(line, "text in UTF-8: the door shows code page 437, so callers see other "
                      "characters (save the file as code page 437)");
        }
        if (hasControl(text)) add(line, "a control character");
    }

    void roleProblems(int64_t line, std::string_view text, LineRole role);

    const std::function<void(const Problem&)>& report_;
    bool byteOrderMark_;
    LineRole previous_ = LineRole::Preamble;
    int64_t lastLine_ = 0;
    bool endSeen_ = false;
    bool pastText_ = false;
};

// What is wrong with the line for the role it has in the file.
void LineCheck::roleProblems(int64_t line, std::string_view text, LineRole role) {
    switch (role) {
        case LineRole::Preamble:
            break;
        case LineRole::SysopStart:
            if (text != "[SYSOP]") {
                add(line, "the notice starts with " + quotedLine(text) +
                              ", not \"[SYSOP]\" as written: the door shows it, but a "
                              "caller's removal of one request then fails");
            }
            break;
        case LineRole::SysopLine:
            if (const std::string_view shown = blanksTrimmed(text); shown.size() > kNoticeShown) {
                add(line, "a notice line of " + std::to_string(shown.size()) +
                              " characters: the box shows " + std::to_string(kNoticeShown));
            }
            break;
        case LineRole::Owner: {
            const bool afterNotice = line > 1 && (previous_ == LineRole::SysopLine ||
                                                  previous_ == LineRole::SysopStart);
            if (std::string problem = ownerLineProblem(text, afterNotice); !problem.empty())
                add(line, std::move(problem));
            break;
        }
        case LineRole::Request:
            if (text.size() > kRequestShown) {
                add(line, "a request of " + std::to_string(text.size()) +
                              " characters: the screen shows " + std::to_string(kRequestShown));
            }
            break;
        case LineRole::ListEnd:
            endSeen_ = true;
            if (text != "[END]") {
                note(line, quotedLine(text) + " ends the list as \"[END]\" does; the rest of the "
                                              "line is never shown");
            }
            break;
        case LineRole::Notice:
            break;
        case LineRole::PastList:
            if (!pastText_ && !blanksTrimmed(text).empty()) {
                pastText_ = true;
                note(line, "lines after the end marker: notes for yourself, never shown and "
                           "always kept");
            }
            break;
    }
}

// The lines after the end marker: the notices of filled requests, each
// checked once it is whole, and the sysop's notes. A notice's first line
// that opens no whole notice is a problem.
class AfterEndCheck {
public:
    explicit AfterEndCheck(LineCheck& lines) : lines_(lines) {}

    void take(int64_t line, std::string_view text) {
        const FilledNoticeReader::Taken taken = notices_.take(text);
        release(taken.released.size());
        switch (taken.line) {
            case FilledNoticeReader::Line::Note: lines_.check(line, text, LineRole::PastList); break;
            case FilledNoticeReader::Line::Held: held_.push_back({line, std::string(text)}); break;
            case FilledNoticeReader::Line::Notice:
                for (const auto& [at, heldText] : held_) lines_.check(at, heldText, LineRole::Notice);
                lines_.check(line, text, LineRole::Notice);
                if (!dayNumberOf(notices_.notice().date)) {
                    lines_.add(held_.front().first,
                               "a notice dated \"" + notices_.notice().date +
                                   "\", not mm-dd-yyyy: filled --clear --older-than keeps it");
                }
                held_.clear();
                break;
        }
    }
    void finish() { release(notices_.finish().size()); }

private:
    // Held lines are notes after all; they always begin with a notice's
    // first line.
    void release(size_t count) {
        if (count == 0) return;
        lines_.add(held_.front().first, "a notice of a filled request cut short (its owner "
                                        "line, request and note should follow): no caller is "
                                        "shown it");
        for (const auto& [at, heldText] : held_) lines_.check(at, heldText, LineRole::PastList);
        held_.clear();
    }

    LineCheck& lines_;
    FilledNoticeReader notices_;
    std::vector<std::pair<int64_t, std::string>> held_;
};

// The reader's findings about the file's shape, but for those of lines
// read out of step (their run's finding says it).
void reportOddShapes(ListReader& list, LineCheck& lines, const StepWatch& steps) {
    for (const RequestOddShape& odd : list.reader().oddShapes()) {
        const int64_t at = odd.line > 0 ? odd.line : 1;
        if (steps.shifted(at)) continue;
        if (odd.what == RequestOddity::ShortOwnerLine) {
            lines.add(at, "an owner line too short to hold a name in brackets: callers get the "
                          "error screen");
        } else if (odd.what == RequestOddity::SecondSysopStart) {
            lines.add(at, "a second notice start: only the first one starts the notice");
        }
    }
}

}  // namespace

void checkList(ListReader& list, const std::function<void(const Problem&)>& report) {
    LineCheck lines(report, list.reader().hasByteOrderMark());
    StepWatch steps(report);
    AfterEndCheck afterEnd(lines);
    bool endsAfterOwner = false;
    bool afterNotice = false;
    RequestRecord record;
    while (list.next(record)) {
        if (record.part == RequestPart::AfterEnd) {
            afterEnd.take(record.line, record.text);
            continue;
        }
        const bool entry = record.part == RequestPart::Entry;
        if (entry && steps.inStep() && lines.passesPlainEntry(record)) {
            afterNotice = false;
            continue;
        }
        if (!entry) steps.close();
        const bool inStep = !entry || !steps.see(record, afterNotice);
        afterNotice = record.part == RequestPart::SysopStart || record.part == RequestPart::SysopLine;
        lines.check(record.line, record.text, roleOf(record.part), inStep);
        if (!entry) continue;
        if (record.hasRequest) {
            lines.check(record.line + 1, record.request, LineRole::Request, inStep);
        } else {
            endsAfterOwner = true;
        }
    }
    steps.close();
    afterEnd.finish();
    reportOddShapes(list, lines, steps);
    if (endsAfterOwner) {
        lines.add(lines.lastLine(), "an owner line without its request: callers get the "
                                    "error screen");
    }
    if (!lines.endSeen()) {
        report({0, "no end marker \"[END]\": every caller gets the error screen "
                   "or a list read out of step"});
    }
}

namespace {

class CheckCommand final : public Command {
public:
    void declare(CLI::App&) override {}

    int run(Admin& admin, const CLI::App&) override {
        ListReader list(admin);
        const TextOut text;
        Output out;
        bool problems = false;
        checkList(list, [&](const Problem& p) {
            problems = problems || !p.note;
            const std::string where = p.line == 0 ? "" : ":" + std::to_string(p.line);
            out(list.path() + where + ": " + (p.note ? "note: " : "") + text(p.what) + "\n");
        });
        if (!problems) out(list.path() + ": no problems\n");
        out.finish();
        return problems ? 1 : 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeCheckCommand() { return std::make_unique<CheckCommand>(); }

}  // namespace wb::admin
