// The list as the sysop's commands see it: read record by record through
// the door's reader, changed through the door's rewrites under its lock.
#include <filesystem>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// The reader's failure as the sysop reads it: the file and the error.
[[noreturn]] void unreadable(const std::string& path, const RequestFileError& e) {
    throw AdminFailure("cannot read " + path + ": error " + std::to_string(e.errorNumber()) + " (" +
                           std::string(errorText(e.errorNumber())) + ")",
                       2);
}

}  // namespace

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

ListReader::ListReader(Admin& admin, const std::string& path, RequestFileReader::Checks checks)
    : path_(path) {
    try {
        reader_ = std::make_unique<RequestFileReader>(admin.platform().files, path, checks);
    } catch (const RequestFileError& e) {
        unreadable(path_, e);
    }
}

bool ListReader::next(RequestRecord& record) {
    try {
        return reader_->next(record);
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

std::string noticeLineOf(const RequestRecord& record) { return trimBlanks(record.text); }

RequestFilePlace placeOf(Admin& admin) {
    Clock& clock = admin.platform().clock;
    return RequestFilePlace{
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
}

void rewriteFailed(const RequestFileError& e) {
    std::string what = e.what();
    if (e.errorNumber() != 0) what += ": error " + std::to_string(e.errorNumber()) + " (" +
                                      std::string(errorText(e.errorNumber())) + ")";
    throw AdminFailure(what + "; the list is as it was");
}

std::string ownerKey(std::string_view name) {
    std::string key = trimBlanks(name);
    if (key.size() >= 2 && key.front() == '[' && key.back() == ']') {
        key = trimBlanks(key.substr(1, key.size() - 2));
    }
    return upperCase(key);
}

std::optional<int64_t> entriesInVersion(const std::string& version) {
    const size_t dash = version.find('-');
    if (dash == std::string::npos || dash == 0 ||
        version.find_first_not_of("0123456789") != dash) {
        return std::nullopt;
    }
    try {
        return static_cast<int64_t>(std::stoull(version.substr(0, dash)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace wb::admin
