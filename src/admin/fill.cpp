// fill and filled: requests the sysop has filled leave the list with a
// notice for their owner, shown at the owner's next visit; the notices
// waiting, and clearing them.
#include <cstdio>
#include <set>
#include <string>

#include "admin/admin.h"
#include "app/filled_notices.h"

namespace wb::admin {

namespace {

std::string entryText(const ListEntry& e) { return "[" + e.owner + "] " + e.request; }

size_t entriesInVersion(const std::string& expected) {
    if (expected.empty()) {
        throw AdminFailure(
            "a number names an entry only in the list you saw: give the version "
            "list printed with it (fill --expect VERSION N...)",
            2);
    }
    const size_t dash = expected.find('-');
    size_t count = 0;
    bool readable =
        dash != std::string::npos && dash > 0 && expected.find_first_not_of("0123456789") == dash;
    if (readable) {
        try {
            count = std::stoul(expected.substr(0, dash));
        } catch (const std::exception&) {
            readable = false;
        }
    }
    if (!readable) {
        throw AdminFailure("\"" + expected + "\" is not a version as list prints it (12-5f3a9c1e)",
                           2);
    }
    return count;
}

// The note as the file keeps it: code page 437, one line that fits the
// caller's screen.
std::string noteOf(const std::string& typed) {
    const std::optional<std::string> note = typedToCp437(typed);
    if (!note) throw AdminFailure("the note holds a character code page 437 does not have", 2);
    for (char c : *note) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F)
            throw AdminFailure("the note holds a control character", 2);
    }
    if (note->size() > kNoteWidth) {
        throw AdminFailure("the note is " + std::to_string(note->size()) + " characters; at most " +
                               std::to_string(kNoteWidth) + " fit on the caller's screen",
                           2);
    }
    return *note;
}

}  // namespace

int runFill(Admin& admin, const std::vector<int>& chosenNumbers, const std::string& expected,
            const std::string& typedNote) {
    if (chosenNumbers.empty()) throw AdminFailure("fill: no entry named to fill", 2);
    const std::string note = noteOf(typedNote);
    const size_t count = entriesInVersion(expected);
    const std::set<int> numbers(chosenNumbers.begin(), chosenNumbers.end());
    for (int n : numbers) {
        if (n < 1 || static_cast<size_t>(n) > count) {
            throw AdminFailure("there is no entry " + std::to_string(n) + " in version " +
                               expected + " of the list (entries 1 to " + std::to_string(count) +
                               ")");
        }
    }
    const ListFile file = readListFile(admin);
    const RequestList now = requestListOf(file);
    const auto refuse = [&] {
        throw AdminFailure("the list changed since list showed version " + expected + " (it is " +
                           versionOf(requestListOf(readListFile(admin)).entries) +
                           " now): the numbers may name other entries, so nothing was filled; "
                           "run list again");
    };
    if (now.entries.size() < count) refuse();
    const std::vector<ListEntry> seen(now.entries.begin(),
                                      now.entries.begin() + static_cast<std::ptrdiff_t>(count));
    if (versionOf(seen) != expected) refuse();
    std::vector<ListEntry> filled;
    std::vector<ChosenEntry> chosen;
    for (int n : numbers) {
        const ListEntry& e = now.entries[static_cast<size_t>(n - 1)];
        filled.push_back(e);
        chosen.push_back({e.number, file.lines[static_cast<size_t>(e.line - 1)].text, e.request});
    }
    RewriteOutcome outcome{};
    try {
        outcome = fillEntries(placeOf(admin), chosen, admin.platform().clock.dateText(), note);
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    } catch (const std::invalid_argument& e) {
        throw AdminFailure(std::string(e.what()) + "; nothing was filled");
    }
    if (outcome != RewriteOutcome::Written) refuse();
    const TextOut text;
    for (const ListEntry& e : filled)
        std::printf("filled %d: %s\n", e.number, text(entryText(e)).c_str());
    std::fflush(stdout);
    for (const ListEntry& e : filled) {
        admin.logChange("filled", entryText(e) + (note.empty() ? "" : " - " + note));
    }
    return 0;
}

}  // namespace wb::admin

namespace wb::admin {

namespace {

std::string ownerOf(const FilledNotice& notice) {
    const std::string trimmed = trimBlanks(notice.ownerLine);
    return trimmed.substr(1, trimmed.size() - 2);
}

std::vector<FilledNotice> noticesOf(const ListFile& file) {
    RequestFileReader in(file.bytes);
    std::vector<FilledNotice> notices;
    forEachNotice(in, [&](const FilledNotice& n) { notices.push_back(n); });
    return notices;
}

std::string noticeText(const FilledNotice& notice) {
    return "[" + ownerOf(notice) + "] " + notice.request;
}

void printNotices(const ListFile& file, bool json) {
    const std::vector<FilledNotice> notices = noticesOf(file);
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const FilledNotice& n : notices) {
            list.push_back({{"owner", cp437ToUtf8(ownerOf(n))},
                            {"request", cp437ToUtf8(n.request)},
                            {"note", cp437ToUtf8(n.note)},
                            {"date", cp437ToUtf8(n.date)}});
        }
        const nlohmann::json doc = {{"file", file.path}, {"notices", list}};
        std::printf("%s\n",
                    doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    const TextOut text;
    for (const FilledNotice& n : notices) {
        std::printf("%s  %s\n", text(n.date).c_str(), text(noticeText(n)).c_str());
        if (!n.note.empty()) std::printf("            %s\n", text(n.note).c_str());
    }
    std::printf("%zu notice(s) waiting\n", notices.size());
}

// Whether a notice is older than `days` days on `today`; a notice whose
// date cannot be read is kept.
bool olderThan(const FilledNotice& notice, int64_t today, int days) {
    const std::optional<int64_t> day = dayNumberOf(notice.date);
    return day && today - *day > days;
}

}  // namespace

int runFilled(Admin& admin, bool json, bool clear, const std::string& owner,
              std::optional<int> olderThanDays) {
    if (!clear) {
        if (!owner.empty() || olderThanDays) {
            throw AdminFailure("filled: --owner and --older-than choose notices to --clear", 2);
        }
        printNotices(readListFile(admin), json);
        return 0;
    }
    if (owner.empty() == !olderThanDays) {
        throw AdminFailure("filled --clear takes --owner NAME or --older-than DAYS", 2);
    }
    if (olderThanDays && *olderThanDays < 0) {
        throw AdminFailure("filled --clear --older-than takes a number of days, 0 or more", 2);
    }
    readListFile(admin);
    const std::string key = ownerKey(owner);
    const std::optional<int64_t> today = dayNumberOf(admin.platform().clock.dateText());
    std::vector<FilledNotice> cleared;
    try {
        dropNotices(placeOf(admin), [&](const FilledNotice& n) {
            const bool drop = olderThanDays ? today && olderThan(n, *today, *olderThanDays)
                                            : upperCase(trimBlanks(ownerOf(n))) == key;
            if (drop) cleared.push_back(n);
            return drop;
        });
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    }
    const TextOut text;
    for (const FilledNotice& n : cleared) {
        std::printf("cleared: %s  %s\n", text(n.date).c_str(), text(noticeText(n)).c_str());
    }
    std::printf("%zu notice(s) cleared\n", cleared.size());
    std::fflush(stdout);
    for (const FilledNotice& n : cleared) admin.logChange("notice cleared", noticeText(n));
    return 0;
}

}  // namespace wb::admin
