// The commands that change the list: remove, notice set and clear, edit.
// Each decides what to write from the file as it stands under the lock.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// The entry as the rewrite checks it under the lock: its number and both
// lines as they stand in the file.
ChosenEntry chosenOf(const ListFile& file, const ListEntry& e) {
    const auto owner = static_cast<size_t>(e.line - 1);
    return ChosenEntry{e.number, file.lines[owner].text, e.request};
}

std::string entryText(const ListEntry& e) { return "[" + e.owner + "] " + e.request; }

void reportRemoved(Admin& admin, const std::vector<ListEntry>& removed) {
    const TextOut text;
    for (const ListEntry& e : removed) {
        std::printf("removed %d: %s\n", e.number, text(entryText(e)).c_str());
    }
    std::fflush(stdout);
    for (const ListEntry& e : removed) admin.logChange("removed", entryText(e));
}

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
        std::string why;
        if (!line) {
            why = "it holds a character code page 437 does not have";
        } else {
            why = noticeLineProblem(*line);
        }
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
        throw AdminFailure("notice not changed: " + std::to_string(refused.size()) +
                           " line(s) refused");
    }
    // Only the notice changes: the entries may change meanwhile as they
    // like. The reader says whether the notice is what it is to become.
    const RequestList now = requestListOf(readListFile(admin));
    bool changed = now.notice != notice;
    if (changed) {
        try {
            changed = replaceSysopSection(placeOf(admin), notice) == RewriteOutcome::Written;
        } catch (const RequestFileError& e) {
            rewriteFailed(e);
        }
    }
    if (changed) {
        std::printf("notice %s: %zu line(s)\n", std::string(change).c_str(), notice.size());
    } else {
        std::printf("notice unchanged: %zu line(s)\n", notice.size());
    }
    if (changed) admin.logChange("notice " + std::string(change), std::to_string(notice.size()) + " line(s)");
    return 0;
}

// Removes every entry of the owner in the file as it stands; the entries
// removed.
std::vector<ListEntry> removeOwnersEntries(Admin& admin, const std::string& owner) {
    std::vector<ListEntry> removed;
    // Every entry of the owner in the file as it stands; a node that
    // changes the list meanwhile makes the rewrite refuse, and the
    // removal is made again on the file as it then stands.
    const std::string key = ownerKey(owner);
    for (int attempt = 0;; ++attempt) {
        const ListFile file = readListFile(admin);
        removed.clear();
        std::vector<ChosenEntry> chosen;
        for (const ListEntry& e : requestListOf(file).entries) {
            if (upperCase(trimBlanks(e.owner)) != key) continue;
            removed.push_back(e);
            chosen.push_back(chosenOf(file, e));
        }
        if (removed.empty()) {
            throw AdminFailure("no entries of " + owner + " on the list; nothing removed");
        }
        RewriteOutcome outcome{};
        try {
            outcome = removeEntries(placeOf(admin), chosen);
        } catch (const RequestFileError& e) {
            rewriteFailed(e);
        }
        if (outcome == RewriteOutcome::Written) break;
        if (attempt == 4) throw AdminFailure("the list keeps changing; nothing removed, try again");
    }
    return removed;
}

// How many entries the version the sysop saw numbered.
size_t entriesInVersion(const std::string& expected) {
    if (expected.empty()) {
        throw AdminFailure("a number names an entry only in the list you saw: give the version "
                           "list printed with it (remove --expect VERSION N...)",
                           2);
    }
    const size_t dash = expected.find('-');
    size_t count = 0;
    bool readable = dash != std::string::npos && dash > 0 &&
                    expected.find_first_not_of("0123456789") == dash;
    if (readable) {
        try {
            count = std::stoul(expected.substr(0, dash));
        } catch (const std::exception&) {
            readable = false;
        }
    }
    if (!readable) {
        throw AdminFailure("\"" + expected + "\" is not a version as list prints it (12-5f3a9c1e)", 2);
    }
    return count;
}

}  // namespace

std::optional<std::string> typedToCp437(std::string_view typed) { return toCp437(typed); }

int runRemove(Admin& admin, const std::vector<int>& chosenNumbers, const std::string& expected,
              const std::string& owner) {
    if (!owner.empty() && !chosenNumbers.empty()) {
        throw AdminFailure("remove takes entry numbers or --owner, not both", 2);
    }
    if (owner.empty() && chosenNumbers.empty()) throw AdminFailure("remove: nothing named to remove", 2);
    if (!owner.empty()) {
        reportRemoved(admin, removeOwnersEntries(admin, owner));
        return 0;
    }
    const size_t count = entriesInVersion(expected);
    std::set<int> numbers(chosenNumbers.begin(), chosenNumbers.end());
    for (int n : numbers) {
        if (n < 1 || static_cast<size_t>(n) > count) {
            throw AdminFailure("there is no entry " + std::to_string(n) + " in version " + expected +
                               " of the list (entries 1 to " + std::to_string(count) + ")");
        }
    }
    // The first `count` entries must still be those the sysop saw; entries
    // added after them change no number. Under the lock the rewrite checks
    // each chosen entry again, number and lines, so a node's change between
    // this look and the lock is caught as well.
    const ListFile file = readListFile(admin);
    const RequestList now = requestListOf(file);
    const auto refuse = [&] {
        throw AdminFailure("the list changed since list showed version " + expected + " (it is " +
                           versionOf(requestListOf(readListFile(admin)).entries) +
                           " now): the numbers may name other entries, so nothing was removed; "
                           "run list again");
    };
    if (now.entries.size() < count) refuse();
    const std::vector<ListEntry> seen(now.entries.begin(),
                                      now.entries.begin() + static_cast<std::ptrdiff_t>(count));
    if (versionOf(seen) != expected) refuse();
    std::vector<ListEntry> removed;
    std::vector<ChosenEntry> chosen;
    for (int n : numbers) {
        removed.push_back(now.entries[static_cast<size_t>(n - 1)]);
        chosen.push_back(chosenOf(file, removed.back()));
    }
    RewriteOutcome outcome{};
    try {
        outcome = removeEntries(placeOf(admin), chosen);
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    }
    if (outcome != RewriteOutcome::Written) refuse();
    reportRemoved(admin, removed);
    return 0;
}

int runNotice(Admin& admin) {
    const RequestList list = requestListOf(readListFile(admin));
    const TextOut text;
    for (const std::string& line : list.notice) std::printf("%s\n", text(line).c_str());
    return 0;
}

int runNoticeSet(Admin& admin, const std::string& source) {
    std::string text = readSource(admin, source);
    // A Windows editor's byte-order mark belongs to no line.
    if (text.starts_with(requestfile::kByteOrderMark)) text.erase(0, requestfile::kByteOrderMark.size());
    return setNotice(admin, splitLines(text), "set");
}

int runNoticeClear(Admin& admin) { return setNotice(admin, {}, "cleared"); }

namespace {

// Runs the sysop's editor (VISUAL, EDITOR or vi) on the file at path and
// waits for it.
void runEditor(Admin& admin, const std::string& path) {
    const Environment& env = admin.platform().env;
    std::string editor = env.get("VISUAL").value_or("");
    if (editor.empty()) editor = env.get("EDITOR").value_or("");
    if (editor.empty()) editor = "vi";
    // The editor's setting may carry its own options, as a shell reads it.
    const pid_t pid = fork();
    if (pid < 0) throw AdminFailure(std::string("cannot start the editor: ") + std::strerror(errno));
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", (editor + " \"$1\"").c_str(), "sh", path.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw AdminFailure("the editor (" + editor + ") did not end well; the list is unchanged and "
                           "your copy is kept at " + path);
    }
}

// The edited copy as the list is written: with CR LF, as the door writes
// the list, whatever the editor saved; refused when it has problems, unless
// forced.
std::string editedBytes(Admin& admin, const std::string& copy, const std::string& edited, bool force) {
    const ListFile changed = readListFileAt(admin, copy);
    const std::vector<Problem> problems = problemsOf(changed);
    if (!problems.empty() && !force) {
        const TextOut text;
        for (const Problem& p : problems) {
            std::fprintf(stderr, "%s:%d: %s\n", copy.c_str(), p.line, text(p.what).c_str());
        }
        throw AdminFailure("your copy has problems (edit again, or use edit --force); the list is "
                           "unchanged and your copy is kept at " + copy);
    }
    std::string bytes = changed.byteOrderMark ? std::string(requestfile::kByteOrderMark) : "";
    for (const std::string& line : splitLines(changed.byteOrderMark ? edited.substr(3) : edited)) {
        bytes += line + "\r\n";
    }
    return bytes;
}

}  // namespace

int runEdit(Admin& admin, bool force) {
    FileSystem& files = admin.platform().files;
    const ListFile before = readListFile(admin);
    std::string original;
    try {
        original = files.readAll(before.path);
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot read " + before.path + ": " + failureText(e), 2);
    }
    // The copy beside the list, under a name no other run takes.
    std::string copy = admin.doorDir() + "/WishBrd.edit.XXXXXX";
    const int fd = mkstemp(copy.data());
    if (fd < 0) throw AdminFailure("cannot make a copy in " + admin.doorDir() + ": " + std::strerror(errno));
    close(fd);
    writeFileAtomically(admin, copy, original);
    runEditor(admin, copy);

    std::string edited;
    try {
        edited = files.readAll(copy);
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot read your copy " + copy + ": " + failureText(e));
    }
    if (edited == original) {
        files.remove(copy);
        std::printf("no change\n");
        return 0;
    }
    const std::string bytes = editedBytes(admin, copy, edited, force);
    RewriteOutcome outcome{};
    try {
        outcome = replaceRequestFile(placeOf(admin), original, bytes);
    } catch (const RequestFileError& e) {
        rewriteFailed(e);
    }
    if (outcome == RewriteOutcome::Changed) {
        throw AdminFailure("a node changed the list while you edited it: the list keeps the "
                           "node's change and your copy is kept at " + copy);
    }
    files.remove(copy);
    std::printf("list replaced by your edit\n");
    admin.logChange("edited", "the list by hand");
    return 0;
}

}  // namespace wb::admin
