// The list as the sysop's commands see it: read record by record through
// the door's reader, changed through the door's rewrites under its lock.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// The reader's failure as the sysop reads it: the file and the error.
[[noreturn]] void unreadable(const std::string& path, const RequestFileError& e) {
    throw AdminFailure("cannot read " + path + ": " + errorWords(e.errorNumber(), e.systemError()), 2);
}

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

// Returns the door's directory joined to the file name that findExisting came back with, not to
// kFileName. Commands that rewrite call it just for the throw on a missing list.
std::string listPath(Admin& admin) {
    const auto found = admin.platform().files.findExisting(requestfile::kFileName);
    if (!found) {
        throw AdminFailure(std::string("there is no ") + requestfile::kFileName + " in " +
                               admin.doorDir() + " (the door makes one at its first call)",
                           2);
    }
    return admin.doorDir() + "/" + std::filesystem::path(*found).filename().string();
}

ListReader::ListReader(Admin& admin, RequestFileReader::Checks checks)
    : ListReader(admin, listPath(admin), checks) {}

// Keeps the path, since a read can still fail long after opening and the message must name the
// file.
ListReader::ListReader(Admin& admin, const std::string& path, RequestFileReader::Checks checks)
    : path_(path) {
    try {
        reader_ = std::make_unique<RequestFileReader>(admin.platform().files, path, checks);
    } catch (const RequestFileError& e) {
        unreadable(path_, e);
    }
}

// A failure can come in the middle of the list, after earlier records were already handed out; it
// leaves as an AdminFailure, so false is not used for an error.
bool ListReader::next(RequestRecord& record) {
    try {
        return reader_->next(record);
    } catch (const RequestFileError& e) {
        unreadable(path_, e);
    }
}

bool ListReader::nextRun(RequestRecord& record) {
    // No owner line holds a line end: the reader stops its run only where
    // the file's shape asks it to.
    try {
        return reader_->nextFor(record, "\n\n");
    } catch (const RequestFileError& e) {
        unreadable(path_, e);
    }
}

void ListReader::rewind() {
    try {
        reader_->rewind();
    } catch (const RequestFileError& e) {
        unreadable(path_, e);
    }
}

ListEntry entryOf(const RequestRecord& record) {
    return ListEntry{record.entry, shownOwner(record), record.request, record.line};
}

// ownerKey must be set and already in ownerKey()'s upper-case form: it is dereferenced without a
// test, and only the entry's side is folded here.
bool EntryFilter::isOwner(std::string_view owner) const {
    // upperCase(trimBlanks(owner)) == *ownerKey, without a string per entry.
    const std::string_view name = blanksTrimmed(owner);
    // Folding ASCII letters keeps the length, so unequal sizes settle it; equal sizes also keep
    // the index into the key within range below. " Ann Lee " trims to 7 bytes, as long as "ANN
    // LEE".
    if (name.size() != ownerKey->size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
        if (c != (*ownerKey)[i]) return false;
    }
    return true;
}

std::string noticeLineOf(const RequestRecord& record) { return trimBlanks(record.text); }

// Takes no lock itself: it hands the rewrite a function that does. That function holds the clock
// by reference, so the place must not outlive the platform.
RequestFilePlace placeOf(Admin& admin, bool dryRun) {
    Clock& clock = admin.platform().clock;
    RequestFilePlace place{
        admin.platform().files, admin.doorDir(),
        [&clock](FileSystem& files, const std::string& lockPath) -> std::unique_ptr<FileLock> {
            const LockWait wait{clock,
                                [&clock](int64_t ms) {
                                    if (ms > 0) clock.sleepMs(ms);
                                    return true;
                                },
                                "locking " + lockPath + ": a node has held it for half a minute"};
            return waitForLock(files, lockPath, wait);
        }};
    place.dryRun = dryRun;
    return place;
}

void declareDryRun(CLI::App& command, bool& dryRun) {
    command.add_flag("--dry-run", dryRun, "Say what would be done; change nothing");
}

// An entry without a request gives "[Ann Lee]" alone, with no blank after it.
std::string entryText(std::string_view owner, std::string_view request) {
    std::string text = "[" + std::string(owner) + "]";
    if (!request.empty()) text += " " + std::string(request);
    return text;
}

// An empty result means the refusal has already been printed; callers just return 2 and add no
// message.
std::optional<ExpectedVersion> expectedVersion(const std::string& typed, std::string_view command) {
    if (typed.empty()) {
        refuse("a number names an entry only in the list you saw: give the version list printed "
               "with it (" + std::string(command) + " --expect VERSION ...)",
               2);
        return std::nullopt;
    }
    // Folded before the shape is tested, so a version typed as 12-5F3A9C12 is accepted and
    // compared in lower case; the refusals quote it as typed.
    const std::string version = lowerCase(typed);
    if (!ListVersion::wellFormed(version)) {
        refuse("\"" + typed + "\" is not a version list printed (list prints it last, as in "
               "12-5f3a9c12): check what you typed",
               2);
        return std::nullopt;
    }
    // The digits before the hyphen are the entry count: 12-5f3a9c12 gives 12. A well-formed
    // version can still have more digits than stoll can hold, and its exception becomes a refusal.
    try {
        return ExpectedVersion{version, std::stoll(version.substr(0, version.find('-')))};
    } catch (const std::exception&) {
        refuse("\"" + typed + "\" numbers more entries than a list can hold", 2);
        return std::nullopt;
    }
}

// The last argument completes "nothing was ...", so it must be a participle such as "removed".
int staleVersion(const ExpectedVersion& expected, const std::string& now, std::string_view done) {
    return refuse("the list changed since list showed version " + expected.text + " (it is " + now +
                  " now): the numbers may name other entries, so nothing was " + std::string(done) +
                  "; run list again");
}

// Does not return: callers count on the throw and have no path after it. An error number of 0 adds
// no system text to the message.
void rewriteFailed(const RequestFileError& e) {
    std::string what = e.what();
    if (e.errorNumber() != 0) what += ": " + errorWords(e.errorNumber(), e.systemError());
    throw AdminFailure(what + "; the list is as it was");
}

std::string withoutBrackets(std::string_view name) {
    std::string key = trimBlanks(name);
    // The size test keeps front and back off an empty string. One pair comes off, with the blanks
    // inside it: "[ Ann ]" gives "Ann", "[[Ann]]" gives "[Ann]", and a lone "[" stays.
    if (key.size() >= 2 && key.front() == '[' && key.back() == ']') {
        key = trimBlanks(key.substr(1, key.size() - 2));
    }
    return key;
}

// The form in which a typed owner is compared. Entries are matched by
// upperCase(trimBlanks(shownOwner(entry))), which takes no brackets off, so only the typed side
// may carry them.
std::string ownerKey(std::string_view name) { return upperCase(withoutBrackets(name)); }

}  // namespace wb::admin
