// The list's version: what ties an entry number the sysop saw to the entry
// it named.
#include <cstdio>
#include <memory>
#include <string>

#include "requestfile/requestfile.h"
#include "requestfile/rewrite_internal.h"

namespace wb {

// FNV-1a over each entry's owner and request, each closed by a line feed.
void ListVersion::add(std::string_view owner, std::string_view request) {
    uint64_t hash = hash_;
    auto add = [&hash](std::string_view text) {
        for (char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        hash ^= 0x0A;
        hash *= 1099511628211ull;
    };
    add(owner);
    add(request);
    hash_ = hash;
    ++entries_;
}

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Luhn's check over base 16: the sum of the digits, every second one from
// the right doubled (with its two base-16 digits added), is a multiple of
// 16 when the check digit is counted (doubled = false at the rightmost).
int luhnSum(std::string_view digits, bool doubled) {
    int sum = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '-') continue;
        int value = digitValue(digits[i]);
        if (doubled) {
            value *= 2;
            value = value / 16 + value % 16;
        }
        sum += value;
        doubled = !doubled;
    }
    return sum;
}

}  // namespace

std::string ListVersion::text() const {
    char text[48];
    const auto folded = static_cast<unsigned>((hash_ >> 32) ^ (hash_ & 0xFFFFFFFFu));
    std::snprintf(text, sizeof text, "%lld-%07x", static_cast<long long>(entries_), folded >> 4);
    const int check = (16 - luhnSum(text, true) % 16) % 16;
    return std::string(text) + "0123456789abcdef"[check];
}

bool ListVersion::wellFormed(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == 0 || dash == std::string_view::npos || text.size() - dash != 9) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == dash) continue;
        if (i < dash ? !(text[i] >= '0' && text[i] <= '9') : digitValue(text[i]) < 0) return false;
    }
    return luhnSum(text, false) % 16 == 0;
}

std::string_view shownOwner(const RequestRecord& entry) {
    const std::string_view trimmed = rewrite::blanksTrimmed(entry.text);
    return trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : trimmed;
}

}  // namespace wb

namespace wb {

namespace {

// The blocks a file's fingerprint is read in.
constexpr size_t kFingerprintBlock = 128 * 1024;

}  // namespace

void FileFingerprint::add(std::string_view bytes) {
    uint64_t h = hash;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    hash = h;
    size += static_cast<int64_t>(bytes.size());
}

FileFingerprint fingerprintOf(std::string_view bytes) {
    FileFingerprint print;
    print.add(bytes);
    return print;
}

FileFingerprint fingerprintOf(FileSystem& files, const std::string& path) {
    std::unique_ptr<RecordFile> file;
    try {
        file = files.openRecords(path, false);
    } catch (const RunTimeError& e) {
        throw RequestFileError(RequestFileError::Step::Open, "opening " + path, e.number, e.systemError);
    }
    FileFingerprint print;
    const auto block = std::make_unique<char[]>(kFingerprintBlock);
    for (;;) {
        size_t got = 0;
        try {
            got = file->readInto(print.size, block.get(), kFingerprintBlock);
        } catch (const RunTimeError& e) {
            throw RequestFileError(RequestFileError::Step::Read, "reading " + path, e.number,
                                   e.systemError);
        }
        if (got == 0) return print;
        print.add(std::string_view(block.get(), got));
    }
}

}  // namespace wb
