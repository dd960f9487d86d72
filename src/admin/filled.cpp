// `filled`: the notices of filled requests still waiting for their owners,
// as text or JSON, and clearing them by owner or by age, under the lock.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// Gives the owner in brackets and then the request, in the file's own characters: the log takes
// this text as it is, while whatever goes to the screen is passed through a TextOut first.
std::string noticeText(const FilledNotice& notice) {
    return "[" + filledOwner(notice) + "] " + notice.request;
}

// Whether a notice was filed more than `days` days before `today`; a
// notice whose date cannot be read is kept.
bool olderThan(const FilledNotice& notice, int64_t today, int64_t days) {
    // The day of filing plus exactly the given days is still kept: with 7 days, a notice filed 7
    // days ago stays and one filed 8 days ago goes. A date after today gives a negative age and
    // stays.
    const std::optional<int64_t> day = dayNumberOf(notice.date);
    return day && today - *day > days;
}

// Without --clear a run only reads the list and prints it; with --clear it drops the chosen
// notices in one rewrite and then reports what that rewrite returned.
class FilledCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_flag("--json", json_, "One JSON object (fields: file, notices)");
        command.add_flag("--clear", clear_, "Take out the notices --owner or --older-than names");
        command.add_option("--owner", owner_, "With --clear: every notice of this owner");
        command.add_option("--older-than", olderThan_,
                           "With --clear: every notice filed more than DAYS days ago")
            ->option_text("DAYS");
        declareDryRun(command, dryRun_);
    }

    int run(Admin& admin, const CLI::App&) override {
        if (!clear_) {
            if (!owner_.empty() || olderThan_) {
                return refuse("filled: --owner and --older-than choose notices to --clear", 2);
            }
            ListReader list(admin);
            Output out;
            if (json_) {
                writeFilledJson(list, out);
            } else {
                writeFilledText(list, out, TextOut());
            }
            out.finish();
            return 0;
        }
        // True when both are given or neither is, so past this point exactly one of the two
        // chooses the notices.
        if (owner_.empty() == !olderThan_) {
            return refuse("filled --clear takes --owner NAME or --older-than DAYS", 2);
        }
        // Zero takes whatever was filed before today; a negative number would match today's
        // notices too, since 0 > -1.
        if (olderThan_ && *olderThan_ < 0) {
            return refuse("filled --clear --older-than takes a number of days, 0 or more", 2);
        }
        const std::optional<std::string> owner = sysopText(owner_, "--owner");
        if (!owner) return 2;
        listPath(admin);
        // With --older-than the owner is empty here, and the key made from it is never looked at.
        report(admin, cleared(admin, ownerKey(*owner)));
        return 0;
    }

private:
    std::vector<FilledNotice> cleared(Admin& admin, const std::string& key) {
        // Read once, so that every notice is measured against the same day.
        const std::optional<int64_t> today = dayNumberOf(admin.platform().clock.dateText());
        try {
            return dropNotices(placeOf(admin, dryRun_), [&](const FilledNotice& n) {
                // Where today's date cannot be read, no notice is dropped by age.
                if (olderThan_) return today && olderThan(n, *today, *olderThan_);
                return upperCase(trimBlanks(filledOwner(n))) == key;
            });
        } catch (const RequestFileError& e) {
            // Nothing is returned after this, so rewriteFailed must not come back.
            rewriteFailed(e);
        }
    }

    void report(Admin& admin, const std::vector<FilledNotice>& cleared) {
        // The log first: a reader of the report that goes away ends the program.
        for (const FilledNotice& n : cleared) {
            if (!dryRun_) admin.logChange("notice cleared", noticeText(n));
        }
        const TextOut text;
        Output out;
        for (const FilledNotice& n : cleared) {
            out((dryRun_ ? "would clear: " : "cleared: ") + text(n.date) + "  " + text(noticeText(n)) + "\n");
        }
        out(std::to_string(cleared.size()) + " notice(s) " + (dryRun_ ? "would be cleared\n" : "cleared\n"));
        out.finish();
    }

    bool json_ = false;
    bool clear_ = false;
    std::string owner_;
    // Optional, so that 0 days given differs from the option left out.
    std::optional<int64_t> olderThan_;
    bool dryRun_ = false;
};

}  // namespace

// Takes off the first and last characters without checking that they are brackets: "[SMITH]" gives
// "SMITH", "[]" gives an empty owner, and a single character is returned as it is.
std::string filledOwner(const FilledNotice& notice) {
    const std::string trimmed = trimBlanks(notice.ownerLine);
    return trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : trimmed;
}

std::string filledJson(const FilledNotice& notice) {
    const nlohmann::json object = {{"owner", jsonStringOf(filledOwner(notice))},
                                   {"request", jsonStringOf(notice.request)},
                                   {"note", jsonStringOf(notice.note)},
                                   {"date", jsonStringOf(notice.date)}};
    // Compact, on one line, and a byte that is not valid UTF-8 is replaced where the library would
    // otherwise throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string filledText(const FilledNotice& notice, const TextOut& text) {
    std::string out = text(notice.date) + "  " + text(noticeText(notice)) + "\n";
    // Twelve blanks are the ten characters of an mm-dd-yyyy date and the two after it, so the note
    // starts under the owner's bracket.
    if (!notice.note.empty()) out += "            " + text(notice.note) + "\n";
    return out;
}

void forEachNotice(ListReader& list, const std::function<void(const FilledNotice&)>& take) {
    // One reader for the whole pass, as it gathers a notice over several lines and reports it once
    // complete.
    FilledNoticeReader notices;
    RequestRecord record;
    while (list.next(record)) {
        if (record.part != RequestPart::AfterEnd) continue;
        if (notices.take(record.text).line == FilledNoticeReader::Line::Notice) {
            take(notices.notice());
        }
    }
}

void writeFilledText(ListReader& list, Output& out, const TextOut& text) {
    int64_t count = 0;
    forEachNotice(list, [&](const FilledNotice& n) {
        out(filledText(n, text));
        ++count;
    });
    out(std::to_string(count) + " notice(s) waiting\n");
}

void writeFilledJson(ListReader& list, Output& out) {
    bool first = true;
    out("{\n  \"file\": " + nlohmann::json(list.path()).dump() + ",\n  \"notices\": [");
    forEachNotice(list, [&](const FilledNotice& n) {
        out(first ? "\n    " : ",\n    ");
        out(filledJson(n));
        first = false;
    });
    // With no notice the bracket closes at once, giving "[]".
    out(first ? "]\n}\n" : "\n  ]\n}\n");
}

std::unique_ptr<Command> makeFilledCommand() { return std::make_unique<FilledCommand>(); }

}  // namespace wb::admin
