// The list as the sysop's commands see it: the notice, the numbered
// entries and the version that ties a number to the entry it named.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

LineRole roleOf(RequestPart part) {
    // There is no default, so a compiler can warn when a part is added without a role. AfterEnd
    // leaves the switch and gets PastList below.
    switch (part) {
        case RequestPart::Note: return LineRole::Preamble;
        case RequestPart::SysopStart: return LineRole::SysopStart;
        case RequestPart::SysopLine: return LineRole::SysopLine;
        case RequestPart::Entry: return LineRole::Owner;
        case RequestPart::EndMarker: return LineRole::ListEnd;
        case RequestPart::AfterEnd: break;
        // Only a pass for one owner's entries (nextFor) gets runs of other
        // entries in one record; this program reads every record with next().
        case RequestPart::OtherEntries: return LineRole::Owner;
    }
    return LineRole::PastList;
}

// How long the sysop waits for a node's lock, and the pauses between two
// tries: short at first, as a node's rewrite takes milliseconds.
constexpr int64_t kLockWaitMs = 30'000;
constexpr int64_t kFirstLockRetryMs = 10;
// The ceiling for the doubling in placeOf: the pauses run 10, 20, 40, 80, 160 and then 200 ms each
// time.
constexpr int64_t kLockRetryMs = 200;

}  // namespace

// Splits the file into lines with a role each. An entry record covers two lines and is pushed as
// two, owner first, because the other functions take index i as line i + 1 of the file. A file
// that cannot be read ends the command with status 2.
ListFile readListFileAt(Admin& admin, const std::string& path) {
    ListFile file;
    file.path = path;
    try {
        file.bytes = admin.platform().files.readAll(path);
    } catch (const RunTimeError& e) {
        throw AdminFailure("cannot read " + path + ": " + failureText(e), 2);
    }
    RequestFileReader reader(file.bytes);
    file.byteOrderMark = reader.hasByteOrderMark();
    RequestRecord record;
    while (reader.next(record)) {
        file.lines.push_back({std::string(record.text), roleOf(record.part)});
        if (record.part != RequestPart::Entry) continue;
        if (record.hasRequest) {
            file.lines.push_back({std::string(record.request), LineRole::Request});
        } else {
            // The file stops after an owner line. No empty request is made up for it, so
            // requestListOf must look before it takes the next line.
            file.endsAfterOwner = true;
        }
    }
    file.oddShapes = reader.oddShapes();
    return file;
}

ListFile readListFile(Admin& admin) {
    const auto found = admin.platform().files.findExisting(requestfile::kFileName);
    if (!found) {
        throw AdminFailure(std::string("there is no ") + requestfile::kFileName + " in " +
                               admin.doorDir() + " (the door makes one at its first call)",
                           2);
    }
    // Uses the name findExisting returned rather than kFileName, so if the two differ in spelling,
    // the one on disk is opened and shown in messages.
    return readListFileAt(admin, admin.doorDir() + "/" + std::filesystem::path(*found).filename().string());
}

// The lock function inside the result keeps a reference to the clock, so the result must not
// outlive admin's platform.
RequestFilePlace placeOf(Admin& admin) {
    Clock& clock = admin.platform().clock;
    return RequestFilePlace{
        admin.platform().files, admin.doorDir(),
        [&clock](FileSystem& files, const std::string& lockPath) -> std::unique_ptr<FileLock> {
            const int64_t deadline = clock.monotonicMs() + kLockWaitMs;
            int64_t pause = kFirstLockRetryMs;
            for (;;) {
                try {
                    // An empty result means that another holder has the lock, and the loop goes
                    // on. An exception means that the attempt itself failed, and it is passed on
                    // at once without another try.
                    if (auto lock = files.tryLockExclusive(lockPath)) return lock;
                } catch (const RunTimeError& e) {
                    throw RequestFileError(RequestFileError::Step::Lock, "locking " + lockPath, e.number);
                }
                const int64_t now = clock.monotonicMs();
                // Tested after a try, so there is at least one. The sleep below is cut to the time
                // left, which puts the last try at about the deadline instead of up to 200 ms past
                // it.
                if (now >= deadline) {
                    throw RequestFileError(RequestFileError::Step::Lock,
                                           "locking " + lockPath + ": a node has held it for half a minute",
                                           errorNumberForErrno(EWOULDBLOCK));
                }
                clock.sleepMs(std::min(pause, deadline - now));
                pause = std::min(pause * 2, kLockRetryMs);
            }
        }};
}

// Does not return. The message promises an unchanged list, so call it only where the failure left
// the old file in place. Error number 0 stands for none and adds no text.
void rewriteFailed(const RequestFileError& e) {
    std::string what = e.what();
    if (e.errorNumber() != 0) what += ": error " + std::to_string(e.errorNumber()) + " (" +
                                      std::string(errorText(e.errorNumber())) + ")";
    throw AdminFailure(what + "; the list is as it was");
}

// Takes each line whatever its role, so the preamble and the text past the end marker are kept
// along with the entries.
std::vector<std::string> textOf(const ListFile& file) {
    std::vector<std::string> lines;
    lines.reserve(file.lines.size());
    for (const FileLine& line : file.lines) lines.push_back(line.text);
    return lines;
}

RequestList requestListOf(const ListFile& file) {
    RequestList list;
    list.path = file.path;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const FileLine& line = file.lines[i];
        if (line.role == LineRole::SysopLine) list.notice.push_back(trimBlanks(line.text));
        if (line.role != LineRole::Owner) continue;
        ListEntry entry;
        entry.number = static_cast<int>(list.entries.size()) + 1;
        std::string owner = trimBlanks(line.text);
        // Drops the first and last character, the place of the brackets. A shorter line is kept as
        // it is, since substr(1) on an empty string throws.
        entry.owner = owner.size() >= 2 ? owner.substr(1, owner.size() - 2) : owner;
        if (i + 1 < file.lines.size() && file.lines[i + 1].role == LineRole::Request) {
            entry.request = file.lines[i + 1].text;
        }
        entry.line = static_cast<int>(i) + 1;
        list.entries.push_back(std::move(entry));
    }
    return list;
}

// FNV-1a over each entry's owner and request, with a separator that no
// line holds, so that moving text from one line to the other changes it.
std::string versionOf(const std::vector<ListEntry>& entries) {
    // Only the entries and their order count. The notice is not hashed, so changing it leaves the
    // version, and the numbers tied to it, valid.
    uint64_t hash = 14695981039346656037ull;
    auto add = [&](std::string_view text) {
        for (char c : text) {
            // Without the cast a byte from 0x80 up could be sign-extended and change the upper
            // bits of the hash, making the version depend on whether char is signed.
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        hash ^= 0x0A;
        hash *= 1099511628211ull;
    };
    for (const ListEntry& e : entries) {
        add(e.owner);
        add(e.request);
    }
    char text[48];
    // The hash is folded to 32 bits by XOR of its halves and follows the entry count. An empty
    // list keeps the start value, 0xcbf29ce484222325, and gives "0-4fd0bfc1".
    std::snprintf(text, sizeof text, "%zu-%08x", entries.size(),
                  static_cast<unsigned>((hash >> 32) ^ (hash & 0xFFFFFFFFu)));
    return text;
}

// Brings the ways of typing a name to one form: "Ann", " ann " and "[ Ann ]" all give "ANN". The
// second trim is for blanks inside the brackets. Whatever is compared with the key must be trimmed
// and in capitals too, as onlyOwner does.
std::string ownerKey(std::string_view name) {
    std::string key = trimBlanks(name);
    if (key.size() >= 2 && key.front() == '[' && key.back() == ']') {
        key = trimBlanks(key.substr(1, key.size() - 2));
    }
    return upperCase(key);
}

}  // namespace wb::admin
